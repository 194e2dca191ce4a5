// The image input/output module of stand-alone runs: loads a TIFF, PNG or JPEG file of 8 or
// 16 bits a sample into one interleaved RGB buffer it owns, upright, and saves that buffer back
// with what else the file held: its colour profile, metadata and, where the result allows, its
// colour type.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nximageioinfo.h"
#include "nxioformats.h"
#include "nxioorient.h"

#define NXIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The buffer handed out by the last load; it stays valid until the next load.
struct Loaded {
    cv::Mat rgb;    // CV_8UC3 or CV_16UC3, channels red, green, blue
    cv::Mat alpha;  // the file's alpha plane, put back on save; empty when it had none
    nxio::Source source;
    int orientation = 1;  // how the file stores the upright picture handed out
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

mode_t currentUmask() {
    const mode_t m = umask(0);
    umask(m);
    return m;
}

// The format a file name asks for; false for any other name.
bool formatOf(const std::string& path, nxio::Format& f) {
    if (hasSuffix(path, {".tif", ".tiff"}))
        f = nxio::Format::Tiff;
    else if (hasSuffix(path, {".png"}))
        f = nxio::Format::Png;
    else if (hasSuffix(path, {".jpg", ".jpeg"}))
        f = nxio::Format::Jpeg;
    else
        return false;
    return true;
}

// The whole of a regular file, or false with the reason (a folder, a FIFO, a device, an
// unreadable file, or one larger than any picture within the limits can need, which is refused
// before a byte of it is read).
bool readRegularFile(const char* path, std::vector<uchar>& bytes) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        nxio::refuse(1,
                     errno == ENOENT ? "the file does not exist" : "the file cannot be opened for reading");
        return false;
    }
    struct stat st {};
    bool ok = false;
    if (fstat(fd, &st) != 0)
        nxio::refuse(1, "the file cannot be read");
    else if (S_ISDIR(st.st_mode))
        nxio::refuse(1, "it is a folder, not a picture file");
    else if (!S_ISREG(st.st_mode))
        nxio::refuse(1, "it is not a regular file");
    else if (st.st_size <= 0)
        nxio::refuse(1, "the file is empty");
    else if (static_cast<double>(st.st_size) > nxio::maxFileBytes())
        nxio::refuse(1, "the file is larger than " +
                            std::to_string(static_cast<long long>(nxio::maxFileBytes() / 1048576)) +
                            " MB, more than any picture within the limit of " + nxio::sampleLimitText() +
                            " can need");
    else
        ok = true;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<std::size_t>(n);
        }
        if (!ok) nxio::refuse(1, "the file cannot be read");
    }
    close(fd);
    return ok;
}

// The file's format told by its first bytes, whatever its name.
int loadAny(std::vector<uchar>& b, cv::Mat& img, nxio::Source& src) {
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return nxio::loadJpeg(b, img, src);
    if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P') return nxio::loadPng(b, img, src);
    if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')))
        return nxio::loadTiff(b, img, src);
    // An ISO media file: its brand tells the photograph formats of phones and newer cameras.
    if (b.size() >= 12 && std::memcmp(&b[4], "ftyp", 4) == 0) {
        const std::string brand(b.begin() + 8, b.begin() + 12);
        if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
            brand == "hevx" || brand == "mif1" || brand == "msf1")
            return nxio::refuse(1, "HEIC photographs are not supported");
        if (brand == "avif" || brand == "avis") return nxio::refuse(1, "AVIF pictures are not supported");
    }
    return nxio::refuse(1, "the file is not a TIFF, PNG or JPEG picture");
}

// 0 loaded; 1 or 2 (as nxImageLoad) with the reason recorded.
int loadInto(const char* path, Loaded& next) {
    // Read once; only a complete file of a known format goes to the decoders.
    std::vector<uchar> bytes;
    if (!readRegularFile(path, bytes)) return 1;
    // Read before the TIFF loader sets the value to "as stored" for its decoder.
    next.orientation = nxio::orientationOf(bytes);
    cv::Mat m;
    const int rc = loadAny(bytes, m, next.source);
    if (rc != 0) return rc;
    if (m.empty()) return nxio::refuse(1, "the picture data is damaged");
    if (m.depth() != CV_8U && m.depth() != CV_16U)
        return nxio::refuse(2, "the picture's samples are neither 8 nor 16 bits");
    // A portrait stored sideways is worked on as it is seen.
    m = nxio::upright(m, next.orientation);
    switch (m.channels()) {
        case 1:
            cv::cvtColor(m, next.rgb, cv::COLOR_GRAY2RGB);
            break;
        case 3:
            next.rgb = m;
            break;
        case 4:
            cv::cvtColor(m, next.rgb, cv::COLOR_RGBA2RGB);
            cv::extractChannel(m, next.alpha, 3);
            break;
        default:
            return nxio::refuse(2, "the picture has samples other than grey, red, green, blue and alpha");
    }
    return 0;
}

}  // namespace

// 0 loaded; 1 no such readable image (also a file that is not regular, cut short, damaged in its
// structure or declaring more samples than allowed); 2 a depth or format other than 8 or 16 bits,
// or a file that could not be written back whole (several pages or frames, CMYK or Lab, metadata
// that cannot be read). A refusal of a named file is thrown as a constant text that says why, in
// the user's words; the result is then never seen.
NXIO_EXPORT int nxImageLoad(const char* path, ImageIOInfo* info, char** /*argv*/, int /*flags*/) {
    if (path == nullptr || info == nullptr) return 1;
    Loaded next;
    nxio::clearRefusal();
    int rc = 1;
    try {
        rc = loadInto(path, next);
    } catch (const std::bad_alloc&) {
        rc = nxio::refuse(1, "there is not enough memory to open the picture");
    } catch (...) {
        rc = nxio::refuse(1, "the picture data is damaged");
    }
    if (rc != 0) {
        if (*nxio::refusal() == 0) nxio::refuse(rc, "the picture cannot be read");
        throw nxio::refusal();
    }
    g_loaded = next;
    const bool eight = g_loaded.rgb.depth() == CV_8U;
    *info = ImageIOInfo();
    info->pixels8 = eight ? g_loaded.rgb.data : nullptr;
    info->pixels16 = eight ? nullptr : reinterpret_cast<unsigned short*>(g_loaded.rgb.data);
    info->rowBytes = static_cast<int>(g_loaded.rgb.step[0]);
    info->width = g_loaded.rgb.cols;
    info->height = g_loaded.rgb.rows;
    std::vector<uchar>& icc = g_loaded.source.icc;
    info->iccProfile = icc.empty() ? nullptr : icc.data();
    info->iccSize = static_cast<int>(icc.size());
    info->bitsPerSample = eight ? 8 : 16;
    return 0;
}

namespace {

// The file a save replaces: the real file behind any links, and what must stay of it.
struct Target {
    std::string path;  // links resolved
    bool exists = false;
    struct stat st {};
};

// 0 when the target may be replaced; 2 (with the reason) when it may not: not a regular file, a
// file the user cannot write or another user's, or a folder the user cannot write.
int checkTarget(const std::string& path, Target& t) {
    char* real = realpath(path.c_str(), nullptr);
    if (real) {
        t.path = real;
        std::free(real);
    } else {
        t.path = path;
    }
    if (lstat(t.path.c_str(), &t.st) == 0) {
        t.exists = true;
        if (!S_ISREG(t.st.st_mode)) {
            return nxio::refuse(2, "the file to replace is not a regular file; nothing was written");
        }
        if (!(t.st.st_mode & S_IWUSR) || t.st.st_uid != geteuid()) {
            return nxio::refuse(2, "the file is read-only or another user's; it was left as it is");
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return nxio::refuse(2, std::string("the file cannot be reached: ") + std::strerror(errno));
    }
    const std::size_t slash = t.path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : t.path.substr(0, slash));
    struct stat ds {};
    if (stat(dir.c_str(), &ds) != 0 ? errno == ENOENT || errno == ENOTDIR : !S_ISDIR(ds.st_mode)) {
        return nxio::refuse(2, "the file's folder does not exist; nothing was written");
    }
    if (access(dir.c_str(), W_OK) != 0) {
        return nxio::refuse(2, "the file's folder cannot be written; nothing was written");
    }
    return 0;
}

// Writes all of `bytes` to `fd`.
bool writeAll(int fd, const std::vector<uchar>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `bytes` to a new file beside the target, gives it the mode and owner of the file it
// replaces, and renames it over the target once it is complete on disk. The file is written
// without a name where the file system allows it and is named (created exclusively, so that
// nothing already there is followed or removed) only just before the rename: a save stopped
// while it writes leaves neither a cut target nor a half-written file beside it.
bool replaceWith(const Target& t, const std::vector<uchar>& bytes) {
    // The real file behind a link may have no extension, and its folders may have dots.
    const std::size_t slash = t.path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = t.path.rfind('.');
    if (dot == std::string::npos || dot < base) dot = t.path.size();
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : t.path.substr(0, slash));
    std::string stem = t.path.substr(base, dot - base), ext = t.path.substr(dot);
    static const char kMark[] = ".nxsave-XXXXXX";
    const std::size_t mark = sizeof(kMark) - 1;
    // A name the folder takes: where the mark would push a long name past the longest one, the
    // stem gives way (the extension too, if it alone leaves no room), cut between UTF-8 characters.
    errno = 0;
    const long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
    const std::size_t room = longest > 0 ? static_cast<std::size_t>(longest) : (errno == 0 ? SIZE_MAX : 255);
    if (stem.size() + mark + ext.size() > room) {
        if (mark + ext.size() > room) ext.clear();
        std::size_t keep = room > mark + ext.size() ? std::min(stem.size(), room - mark - ext.size()) : 0;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        stem.resize(keep);
    }
    std::string temp = t.path.substr(0, base) + stem + kMark + ext;
    const int suffix = static_cast<int>(ext.size());
    const std::size_t x = base + stem.size() + std::strlen(".nxsave-");
    const mode_t mode = t.exists ? (t.st.st_mode & 07777) : static_cast<mode_t>(0666 & ~currentUmask());

    // The new file's contents, mode and owner, complete on disk.
    auto fill = [&](int fd) {
        bool ok = writeAll(fd, bytes) && fchmod(fd, mode) == 0;
        // Keeping the group (or another owner) is only possible where the process may.
        if (ok && t.exists && (t.st.st_gid != getegid() || t.st.st_uid != geteuid()))
            (void)!fchown(fd, t.st.st_uid, t.st.st_gid);
        return ok && fsync(fd) == 0;
    };
    bool ok = false, named = false;
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ok = fill(fd);
        if (!ok) {
            const int err = errno;
            close(fd);
            errno = err;
            return false;
        }
        // A fresh name for the complete file; linkat never replaces what is there.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device rd;
        for (int tries = 0; tries < 100 && !named; ++tries) {
            for (int i = 0; i < 6; ++i) temp[x + i] = kLetters[rd() % (sizeof(kLetters) - 1)];
            named = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!named && errno != EEXIST) break;
        }
        close(fd);
        // Without /proc the unnamed file cannot be linked: write a named one instead.
        if (!named) temp.replace(x, 6, "XXXXXX");
    }
    if (!named) {
        fd = mkstemps(&temp[0], suffix);
        if (fd < 0) return false;
        named = true;
        ok = fill(fd);
        ok = close(fd) == 0 && ok;
    }
    ok = ok && std::rename(temp.c_str(), t.path.c_str()) == 0;
    if (!ok) {
        const int err = errno;  // the reason, not the clean-up's
        unlink(temp.c_str());
        errno = err;
    }
    return ok;
}

}  // namespace

namespace {

// 0 saved; 1 or 2 (as nxImageSave) with the reason recorded.
int saveFrom(const char* path, const ImageIOInfo* info) {
    if (info->width <= 0 || info->height <= 0) return nxio::refuse(1, "the picture to save has no pixels");
    const std::string target(path);
    nxio::Format format;
    if (!formatOf(target, format))
        return nxio::refuse(1, "only files named .tif, .tiff, .png, .jpg or .jpeg can be written");
    const bool eight = info->bitsPerSample == 8;
    void* pixels = eight ? static_cast<void*>(info->pixels8) : static_cast<void*>(info->pixels16);
    if (pixels == nullptr) return nxio::refuse(1, "the picture to save has no pixels");
    // The buffer's rows must hold a whole row of pixels before a sample is read.
    const long long row = static_cast<long long>(info->width) * 3 * (eight ? 1 : 2);
    if (info->rowBytes < row || info->width > (1 << 20) || info->height > (1 << 20))
        return nxio::refuse(1, "the picture to save does not describe its rows; nothing was written");
    const cv::Mat rgb(info->height, info->width, eight ? CV_8UC3 : CV_16UC3, pixels,
                      static_cast<std::size_t>(info->rowBytes));
    cv::Mat img = rgb;
    if (!g_loaded.alpha.empty() && g_loaded.alpha.size() == rgb.size() &&
        g_loaded.alpha.depth() == rgb.depth()) {
        const cv::Mat parts[] = {rgb, g_loaded.alpha};
        cv::merge(parts, 2, img);
    }
    // What the loaded file was, when the save writes the same format.
    const nxio::Source* src =
        !g_loaded.rgb.empty() && g_loaded.source.format == format ? &g_loaded.source : nullptr;
    std::string note;
    nxio::Source bare;
    if (src && src->colour == nxio::Colour::Grey) {
        if (nxio::isGrey(img)) {
            img = nxio::greyOf(img);
        } else {
            note = "the result has colours: the grey file was saved as RGB";
            // A grey profile on RGB data is invalid: readers drop or refuse it.
            if (nxio::isGreyProfile(src->icc)) {
                bare = nxio::withoutProfile(*src);
                src = &bare;
                note += " without its grey colour profile";
            }
        }
    }
    // Stored as the file stores it, so that the orientation tag kept with its metadata still
    // shows it upright.
    if (src) img = nxio::asStored(img, g_loaded.orientation);
    Target t;
    if (checkTarget(target, t) != 0) return 2;
    if (format == nxio::Format::Tiff && t.exists && t.st.st_size > 0) {
        // A file too large to be read here may hold pages as well: it is not replaced unseen.
        std::vector<uchar> old;
        if (!readRegularFile(t.path.c_str(), old))
            return nxio::refuse(2,
                                "the file to replace cannot be read to see whether it has several pages; it "
                                "was left as it is");
        if (nxio::tiffHasPages(old))
            return nxio::refuse(
                2,
                "the file has several pages, which a one-page picture would replace; it was left as it is");
    }
    // Encoded whole before the target's folder is touched.
    std::vector<uchar> bytes;
    const bool encoded = format == nxio::Format::Jpeg  ? nxio::saveJpeg(img, src, bytes, note)
                         : format == nxio::Format::Png ? nxio::savePng(img, src, bytes, note)
                                                       : nxio::saveTiff(img, src, bytes, note);
    if (!encoded) return nxio::refuse(2, "the picture could not be encoded; nothing was written");
    if (!replaceWith(t, bytes))
        return nxio::refuse(2, std::string("the file could not be written (") + std::strerror(errno) +
                                   (t.exists ? "); it was left as it was" : "); nothing was written"));
    if (!note.empty()) std::fprintf(stderr, "nxImageSave: %s: %s\n", path, note.c_str());
    return 0;
}

}  // namespace

// 0 saved; 1 bad record or unsupported file name; 2 the file could not be written, or it is a
// TIFF of several pages that a one-page image would replace (the old file is then left byte for
// byte as it was). A refusal is thrown as a constant text that says why; the result is then never
// seen. Where the file's colour type cannot hold the result, a line on the standard error says
// what was saved instead.
NXIO_EXPORT int nxImageSave(const char* path, ImageIOInfo* info, int /*flags*/) {
    if (path == nullptr || info == nullptr) return 1;
    nxio::clearRefusal();
    int rc = 1;
    try {
        rc = saveFrom(path, info);
    } catch (const std::bad_alloc&) {
        rc = nxio::refuse(2, "there is not enough memory to save the picture; nothing was written");
    } catch (...) {
        rc = nxio::refuse(2, "the picture could not be saved; nothing was written");
    }
    if (rc != 0) {
        if (*nxio::refusal() == 0) nxio::refuse(rc, "the picture could not be saved; nothing was written");
        throw nxio::refusal();
    }
    return 0;
}
