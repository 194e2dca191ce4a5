/*
 * Writes image buffers as plain text and reads them back. Each reader opens the file, parses the
 * header, checks it against the target image and then converts values one by one; each image
 * writer prints the header and then the rows. The shared templates do the looping, while small
 * conversion and print functions supply what differs per pixel type. A file that ends early is not
 * an error once its header is accepted: the pixels read so far stay and the reader still returns
 * 1.
 */
#include "txtdump.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>

namespace {

// Closes the handle on every return path and accepts null from a failed open. Do not copy it, as
// both copies would close the same handle.
struct File {
    FILE* f;
    explicit File(FILE* p) : f(p) {}
    ~File() {
        if (f) std::fclose(f);
    }
};

// step is in bytes, so the pointer is moved as bytes. const is removed only for that arithmetic;
// the result is T* again, so const data stays const for the caller.
template <typename T>
T* at(T* data, int step, int y) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(const_cast<std::remove_const_t<T>*>(data)) +
                                static_cast<std::ptrdiff_t>(y) * step);
}

FILE* openRead(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) std::printf("Cannot open file for read: %s\n", path);
    return f;
}
FILE* openWrite(const char* path) {
    FILE* f = std::fopen(path, "w");
    if (!f) std::printf("Cannot open file for write: %s\n", path);
    return f;
}

// The newline in the format skips any run of whitespace, not just one line end.
bool header(FILE* f, int& w, int& h, int& n) { return std::fscanf(f, "%d %d %d\n", &w, &h, &n) == 3; }

void sizeError(const char* who, const char* path, int w, int h, int n) {
    std::printf("Error: %s: image size not match %s %d %d %d\n", who, path, w, h, n);
}

// Reads `comp` values per pixel in row order into `put(x, y, k, value)`.
template <typename V, typename Put>
void readValues(FILE* f, const char* fmt, int width, int height, int comp, Put put) {
    // fmt must match V, %e for float and %d for int, because fscanf stores straight through the
    // pointer. Values are consumed in the order writeImage prints them.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < comp; ++k) {
                V v;
                if (std::fscanf(f, fmt, &v) != 1) return;  // a short file leaves the rest
                put(x, y, k, v);
            }
}

// Component `channel` (counted from 1; 0 reads the first) of every pixel of a file of `n`.
template <typename Put>
void readComponent(FILE* f, int width, int height, int n, int channel, Put put) {
    float v;
    // Moves to the wanted component of the first pixel. After each hit, n - 1 values are skipped
    // to reach the same component of the next pixel: with n = 3 and channel = 2, the values taken
    // are the 2nd, 5th, 8th and so on.
    for (int i = 1; i < channel; ++i)
        if (std::fscanf(f, "%e", &v) != 1) return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (std::fscanf(f, "%e", &v) != 1) return;
            put(x, y, v);
            // After the last pixel this skip can run into the end of the file, which does no harm
            // because its value has already been stored.
            for (int i = 1; i < n; ++i)
                if (std::fscanf(f, "%e", &v) != 1) return;
        }
}

template <typename T, typename Fmt>
int writeImage(const char* path, const T* data, int step, int width, int height, int comp, Fmt fmt) {
    File f(openWrite(path));
    if (!f.f) return 0;
    std::fprintf(f.f, "%d %d %d\n", width, height, comp);
    for (int y = 0; y < height; ++y) {
        const T* r = at(data, step, y);
        // Components are interleaved in the row, so a row of width 4 with comp 3 prints 12 values.
        for (int x = 0; x < width * comp; ++x) fmt(f.f, r[x]);
        std::fprintf(f.f, "\n");
    }
    return 1;
}

// %e keeps seven significant digits, so a float read back may differ slightly in its last bits.
void putE(FILE* f, float v) { std::fprintf(f, "%e ", static_cast<double>(v)); }
void putClampedE(FILE* f, float v) {
    // With this argument order a NaN fails the comparison in max and is written as -1000.
    std::fprintf(f, "%e ", static_cast<double>(std::min(1000.0f, std::max(-1000.0f, v))));
}
template <typename T>
void putD(FILE* f, T v) {
    std::fprintf(f, "%d ", static_cast<int>(v));
}

}  // namespace

int readTxt32f(const char* path, IMG<short, 1>& img, int channel) {
    File f(openRead(path));
    if (!f.f) return 0;
    int w, h, n;
    // Extra components are allowed here as long as the chosen channel exists; readExact demands an
    // exact count instead.
    if (!header(f.f, w, h, n) || w != img.roiWidth || h != img.roiHeight || n < channel) {
        sizeError("readTxt32f", path, w, h, n);
        return 0;
    }
    readComponent(f.f, w, h, n, channel, [&](int x, int y, float v) {
        // Clamping comes before scaling so that the product fits a short: 0.5 gives 16383 after
        // truncation, and -1 gives -32767, so -32768 is never produced.
        at(img.data, img.step, y)[x] =
            static_cast<short>(static_cast<int>(std::min(1.0f, std::max(-1.0f, v)) * 32767.0f));
    });
    std::printf("Read float file to Ipp16s successful\n");
    return 1;
}

int readTxt_32f(const char* path, IMG<float, 1>& img, int channel) {
    File f(openRead(path));
    if (!f.f) return 0;
    int w, h, n;
    if (!header(f.f, w, h, n) || w != img.roiWidth || h != img.roiHeight || n < channel) {
        sizeError("readTxt_32f", path, w, h, n);
        return 0;
    }
    readComponent(f.f, w, h, n, channel, [&](int x, int y, float v) { at(img.data, img.step, y)[x] = v; });
    return 1;
}

int readTxtFit_32f(const char* path, IMG<float, 1>& img) {
    File f(openRead(path));
    if (!f.f) return 0;
    int w, h, n;
    if (!header(f.f, w, h, n)) return 0;
    // Zeroing comes first, so rows and columns that the file does not supply end up as 0.
    for (int y = 0; y < img.roiHeight; ++y) std::fill_n(at(img.data, img.step, y), img.roiWidth, 0.0f);
    for (int y = 0; y < std::min(h, img.height); ++y)
        for (int x = 0; x < w; ++x) {
            float v;
            if (std::fscanf(f.f, "%e", &v) != 1) return 1;
            if (x < img.width) at(img.data, img.step, y)[x] = v;
        }
    return 1;
}

namespace {
// Exactly one of one and three must be non-null; it decides the component count the file must
// have. V is the type parsed from the text and conv turns it into the stored T.
template <typename T, typename V>
int readExact(const char* path, IMG<T, 1>* one, IMG<T, 3>* three, const char* fmt, T (*conv)(V)) {
    File f(openRead(path));
    if (!f.f) return 0;
    int w, h, n;
    const int wantW = one ? one->roiWidth : three->roiWidth, wantH = one ? one->roiHeight : three->roiHeight;
    const int comp = one ? 1 : 3;
    if (!header(f.f, w, h, n) || w != wantW || h != wantH || n != comp) {
        sizeError("readTxt_32f", path, w, h, n);
        return 0;
    }
    T* data = one ? one->data : three->data;
    const int step = one ? one->step : three->step;
    readValues<V>(f.f, fmt, w, h, comp,
                  [&](int x, int y, int k, V v) { at(data, step, y)[x * comp + k] = conv(v); });
    return 1;
}
float asFloat(float v) { return v; }
// Out-of-range integers wrap: 300 becomes 44 and -1 becomes 255.
unsigned char lowByte(int v) { return static_cast<unsigned char>(v); }
// Out-of-range integers stop at the limits, so 40000 becomes 32767.
short saturated(int v) { return static_cast<short>(std::min(32767, std::max(-32768, v))); }
}  // namespace

int readTxt_32fC3(const char* path, IMG<float, 3>& img) {
    return readExact<float, float>(path, nullptr, &img, "%e", asFloat);
}
int readTxt_8uC3(const char* path, IMG<unsigned char, 3>& img) {
    return readExact<unsigned char, int>(path, nullptr, &img, "%d", lowByte);
}
int readTxt_16s(const char* path, IMG<short, 1>& img) {
    return readExact<short, int>(path, &img, nullptr, "%d", saturated);
}
int readTxt_8u(const char* path, IMG<unsigned char, 1>& img) {
    return readExact<unsigned char, int>(path, &img, nullptr, "%d", lowByte);
}

// Values are written unclamped here, unlike in the three-channel and multi-plane float writers.
int writeTxt_32f(const char* path, IMG<float, 1>& img) {
    return writeImage(path, img.data, img.step, img.roiWidth, img.roiHeight, 1, putE);
}
int writeTxt_32fC3(const char* path, IMG<float, 3>& img) {
    return writeImage(path, img.data, img.step, img.roiWidth, img.roiHeight, 3, putClampedE);
}
int writeTxt_8uC3(const char* path, IMG<unsigned char, 3>& img) {
    return writeImage(path, img.data, img.step, img.roiWidth, img.roiHeight, 3, putD<unsigned char>);
}
int writeTxt_16s(const char* path, IMG<short, 1>& img) {
    return writeImage(path, img.data, img.step, img.roiWidth, img.roiHeight, 1, putD<short>);
}
int writeTxt_8u(const char* path, IMG<unsigned char, 1>& img) {
    return writeImage(path, img.data, img.step, img.roiWidth, img.roiHeight, 1, putD<unsigned char>);
}
int writeTxtRaw_32f(const char* path, const float* data, int step, int width, int height) {
    return writeImage(path, data, step, width, height, 1, putE);
}
int writeTxtRaw_16s(const char* path, const short* data, int step, int width, int height) {
    return writeImage(path, data, step, width, height, 1, putD<short>);
}

// The size comes from the first plane, so n must be at least 1 and the other planes at least as
// large. Each plane keeps its own step.
int writeTxtPlanes_32f(const char* path, IMG<float, 1>* planes[], int n) {
    File f(openWrite(path));
    if (!f.f) return 0;
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    std::fprintf(f.f, "%d %d %d\n", w, h, n);
    for (int y = 0; y < h; ++y) {
        // Planes are interleaved per pixel, so plane k can be read back alone with readTxt_32f and
        // channel k + 1.
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < n; ++k) putClampedE(f.f, at(planes[k]->data, planes[k]->step, y)[x]);
        std::fprintf(f.f, "\n");
    }
    return 1;
}

int appendDebugLog(const char* line) {
    // Append mode creates a missing file and puts each line at the end. Opening and closing on
    // every call means that a line is handed to the system before the function returns.
    File f(std::fopen("C:/temp/dbg.log", "a+"));
    if (!f.f) return 0;
    std::fprintf(f.f, "%s\n", line);
    return 1;
}
