// The image input/output module of stand-alone runs: loads a TIFF, PNG or JPEG file of 8 or
// 16 bits a sample into one interleaved RGB buffer it owns, and saves that buffer back.
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nximageioinfo.h"

#define NXIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The buffer handed out by the last load; it stays valid until the next load.
struct Loaded {
    cv::Mat rgb;    // CV_8UC3 or CV_16UC3, channels red, green, blue
    cv::Mat alpha;  // the file's alpha plane, put back on save; empty when it had none
};
Loaded g_loaded;

bool hasSuffix(const std::string& path, std::initializer_list<const char*> suffixes) {
    std::string lower(path);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* s : suffixes) {
        const std::string suf(s);
        if (lower.size() >= suf.size() && lower.compare(lower.size() - suf.size(), suf.size(), suf) == 0)
            return true;
    }
    return false;
}

bool supportedFile(const std::string& path) {
    return hasSuffix(path, {".tif", ".tiff", ".png", ".jpg", ".jpeg"});
}

}  // namespace

// 0 loaded; 1 no such readable image; 2 a depth or format other than 8 or 16 bits.
NXIO_EXPORT int nxImageLoad(const char* path, ImageIOInfo* info, char** /*argv*/, int /*flags*/) {
    if (path == nullptr || info == nullptr) return 1;
    cv::Mat m;
    try {
        m = cv::imread(path, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    } catch (const cv::Exception&) {
        return 1;
    }
    if (m.empty()) return 1;
    if (m.depth() != CV_8U && m.depth() != CV_16U) return 2;
    Loaded next;
    switch (m.channels()) {
        case 1:
            cv::cvtColor(m, next.rgb, cv::COLOR_GRAY2RGB);
            break;
        case 3:
            cv::cvtColor(m, next.rgb, cv::COLOR_BGR2RGB);
            break;
        case 4:
            cv::cvtColor(m, next.rgb, cv::COLOR_BGRA2RGB);
            cv::extractChannel(m, next.alpha, 3);
            break;
        default:
            return 2;
    }
    g_loaded = next;
    const bool eight = g_loaded.rgb.depth() == CV_8U;
    *info = ImageIOInfo();
    info->pixels8 = eight ? g_loaded.rgb.data : nullptr;
    info->pixels16 = eight ? nullptr : reinterpret_cast<unsigned short*>(g_loaded.rgb.data);
    info->rowBytes = static_cast<int>(g_loaded.rgb.step[0]);
    info->width = g_loaded.rgb.cols;
    info->height = g_loaded.rgb.rows;
    info->bitsPerSample = eight ? 8 : 16;
    return 0;
}

// 0 saved; 1 bad record or unsupported file name; 2 the file could not be written. The file is
// written beside itself first and then renamed, so a failed save leaves the old file whole.
NXIO_EXPORT int nxImageSave(const char* path, ImageIOInfo* info, int /*flags*/) {
    if (path == nullptr || info == nullptr || info->width <= 0 || info->height <= 0) return 1;
    const std::string target(path);
    if (!supportedFile(target)) return 1;
    const bool eight = info->bitsPerSample == 8;
    void* pixels = eight ? static_cast<void*>(info->pixels8) : static_cast<void*>(info->pixels16);
    if (pixels == nullptr) return 1;
    const cv::Mat rgb(info->height, info->width, eight ? CV_8UC3 : CV_16UC3, pixels,
                      static_cast<std::size_t>(info->rowBytes));
    cv::Mat out;
    try {
        const bool keepAlpha = !g_loaded.alpha.empty() && g_loaded.alpha.size() == rgb.size() &&
                               g_loaded.alpha.depth() == rgb.depth();
        if (keepAlpha) {
            cv::Mat bgr;
            cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
            std::vector<cv::Mat> ch;
            cv::split(bgr, ch);
            ch.push_back(g_loaded.alpha);
            cv::merge(ch, out);
        } else {
            cv::cvtColor(rgb, out, cv::COLOR_RGB2BGR);
        }
        // JPEG has 8 bits a sample only.
        if (out.depth() == CV_16U && hasSuffix(target, {".jpg", ".jpeg"}))
            out.convertTo(out, CV_8U, 1.0 / 257.0);
        // The temporary keeps the file's suffix: the encoder is chosen by it.
        const std::size_t dot = target.rfind('.');
        const std::string temp = target.substr(0, dot) + ".nxsave" + target.substr(dot);
        if (!cv::imwrite(temp, out)) {
            std::remove(temp.c_str());
            return 2;
        }
        if (std::rename(temp.c_str(), target.c_str()) != 0) {
            std::remove(temp.c_str());
            return 2;
        }
    } catch (const cv::Exception&) {
        return 2;
    }
    return 0;
}
