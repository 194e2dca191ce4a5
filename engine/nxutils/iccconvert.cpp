/*
 * Converts the colours of preview rows in place from one ICC profile to another. Both entry points
 * check their arguments, fetch a transform from a shared cache, take all row buffers up front and
 * then work through the rows, in parallel for larger images. The cache is locked only during the
 * lookup or build; the conversion itself runs unlocked and keeps its transform alive through a
 * shared pointer.
 */
#include "iccconvert.h"

#include <lcms2.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Small buffers are not worth forking threads for.
constexpr long long kParallelPixels = 1 << 14;
// The product is formed in 64 bits so that large sizes cannot overflow. An image of 128 x 128 is
// exactly 16384 pixels and stays on one thread.
bool manyPixels(int w, int h) { return static_cast<long long>(w) * h > kParallelPixels; }

// The key, its comparison and the opening of a profile all use this one test, so they agree on
// when sRGB stands in.
bool present(const unsigned char* p, int size) { return p && size > 0; }

// Built transforms for the last few profile pairs. A transform depends only on the profile
// bytes and the pixel format, so the key holds copies of the bytes (empty for sRGB): a caller
// that rewrites its profile buffer in place never gets a stale transform.
class CIccTransformCache {
public:
    using Transform = std::shared_ptr<void>;

    // The lock also covers the build, so two threads that ask for the same new pair create one
    // transform, the second waiting for the first.
    Transform get(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize,
                  cmsUInt32Number format) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->format == format && same(it->src, src, srcSize) && same(it->dst, dst, dstSize)) {
                // Moves the hit to the front, keeping the list in order of last use. Splicing
                // relinks the node without copying it, so the iterator is still valid for the
                // return.
                m_entries.splice(m_entries.begin(), m_entries, it);
                return it->transform;
            }
        }
        Transform t = create(src, srcSize, dst, dstSize, format);
        // A failure is not stored, so the next call with the same profiles tries again.
        if (!t) return t;
        Entry e;
        if (present(src, srcSize)) e.src.assign(src, src + srcSize);
        if (present(dst, dstSize)) e.dst.assign(dst, dst + dstSize);
        e.format = format;
        e.transform = t;
        m_entries.push_front(std::move(e));
        // A fifth entry pushes out the one unused for longest. A conversion still running with it
        // holds its own reference, so the transform is deleted only when that ends.
        if (m_entries.size() > kMaxEntries) m_entries.pop_back();
        return t;
    }

private:
    static constexpr std::size_t kMaxEntries = 4;
    struct Entry {
        std::vector<unsigned char> src, dst;
        cmsUInt32Number format = 0;
        Transform transform;
    };

    // An absent profile matches only an empty key. Sizes are compared first, which keeps memcmp
    // within both buffers.
    static bool same(const std::vector<unsigned char>& key, const unsigned char* p, int size) {
        if (!present(p, size)) return key.empty();
        return key.size() == static_cast<std::size_t>(size) && std::memcmp(key.data(), p, key.size()) == 0;
    }

    static cmsHPROFILE open(const unsigned char* p, int size) {
        return present(p, size) ? cmsOpenProfileFromMem(p, static_cast<cmsUInt32Number>(size))
                                : cmsCreate_sRGBProfile();
    }

    static Transform create(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize,
                            cmsUInt32Number format) {
        cmsHPROFILE in = open(src, srcSize);
        if (!in) return nullptr;
        cmsHPROFILE out = open(dst, dstSize);
        if (!out) {
            cmsCloseProfile(in);
            return nullptr;
        }
        // No one-pixel cache: the transform is then safe to run from several threads at once.
        cmsHTRANSFORM t =
            cmsCreateTransform(in, format, out, format, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        // A finished transform no longer needs its profiles, so both are closed whether or not the
        // creation worked.
        cmsCloseProfile(in);
        cmsCloseProfile(out);
        if (!t) return nullptr;
        return Transform(t, [](void* h) { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(h)); });
    }

    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

CIccTransformCache& transformCache() {
    static CIccTransformCache cache;
    return cache;
}

// Row buffers of every worker, taken before the parallel region: an allocation failure inside
// the region would end the process instead of failing the conversion. Null when out of memory.
struct RowBuffers {
    int workers = 1;
    std::size_t perWorker = 0;
    std::unique_ptr<unsigned char[]> bytes;
    RowBuffers(bool parallel, std::size_t rowBytes) : perWorker(rowBytes) {
        // The region asks for this many threads and OpenMP may give fewer but not more, so every
        // thread number has a slot.
        workers = parallel ? std::max(1, omp_get_max_threads()) : 1;
        bytes.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(workers) * rowBytes]);
    }
    // Must be called inside the parallel region to give each thread its own slice. When the
    // region's if clause is false, the team has one thread, number 0, which gets the first slice.
    unsigned char* mine() const {
        return bytes.get() + static_cast<std::size_t>(omp_get_thread_num()) * perWorker;
    }
};

bool noProfiles(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize) {
    return (!src && !dst) || (srcSize <= 0 && dstSize <= 0);
}

}  // namespace

int iccConvertQImage(const unsigned char* srcProfile, int srcSize, const unsigned char* dstProfile,
                     int dstSize, unsigned char* bits, int bytesPerLine, int width, int height) {
    // No profiles or an empty image count as done before the buffer is looked at, so a null buffer
    // is no failure then.
    if (noProfiles(srcProfile, srcSize, dstProfile, dstSize)) return 1;
    if (width <= 0 || height <= 0) return 1;
    if (!bits || bytesPerLine < 4 * width) return 0;
    auto t = transformCache().get(srcProfile, srcSize, dstProfile, dstSize, TYPE_RGB_8);
    if (!t) return 0;
    const cmsHTRANSFORM xf = static_cast<cmsHTRANSFORM>(t.get());
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // Each worker gets an input row followed by an output row: at width 1000 these are 3000 bytes
    // each, 6000 together.
    const RowBuffers buffers(manyPixels(width, height), 2 * rowBytes);
    if (!buffers.bytes) return 0;
#pragma omp parallel num_threads(buffers.workers) if (buffers.workers > 1)
    {
        unsigned char* rgbIn = buffers.mine();
        unsigned char* rgbOut = rgbIn + rowBytes;
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            // Widened before the multiplication, because the byte offset of a late row in a large
            // image may not fit an int.
            unsigned char* row = bits + static_cast<std::ptrdiff_t>(y) * bytesPerLine;
            for (int x = 0; x < width; ++x) {
                // Colours are packed into RGB order, red from byte 2, so this format can share the
                // cached 8-bit RGB transforms with iccConvert.
                rgbIn[3 * x] = row[4 * x + 2];
                rgbIn[3 * x + 1] = row[4 * x + 1];
                rgbIn[3 * x + 2] = row[4 * x];
            }
            cmsDoTransform(xf, rgbIn, rgbOut, static_cast<cmsUInt32Number>(width));
            for (int x = 0; x < width; ++x) {
                row[4 * x] = rgbOut[3 * x + 2];
                row[4 * x + 1] = rgbOut[3 * x + 1];
                row[4 * x + 2] = rgbOut[3 * x];
            }
        }
    }
    return 1;
}

int iccConvert(const unsigned char* srcProfile, int srcSize, const unsigned char* dstProfile, int dstSize,
               void* data, bool eightBit, int step, int width, int height) {
    if (noProfiles(srcProfile, srcSize, dstProfile, dstSize)) return 1;
    if (width <= 0 || height <= 0) return 1;
    const int sampleBytes = eightBit ? 1 : 2;
    // The step is in bytes: a row of 100 pixels needs 300 with 8-bit samples and 600 with 16-bit
    // ones.
    if (!data || step < 3 * width * sampleBytes) return 0;
    auto t =
        transformCache().get(srcProfile, srcSize, dstProfile, dstSize, eightBit ? TYPE_RGB_8 : TYPE_RGB_16);
    if (!t) return 0;
    const cmsHTRANSFORM xf = static_cast<cmsHTRANSFORM>(t.get());
    auto* base = static_cast<unsigned char*>(data);
    const std::size_t samples = static_cast<std::size_t>(width) * 3;
    // One row out (8-bit), or one row in and one out (16-bit), per worker.
    const RowBuffers buffers(manyPixels(width, height), eightBit ? samples : 4 * samples);
    if (!buffers.bytes) return 0;
#pragma omp parallel num_threads(buffers.workers) if (buffers.workers > 1)
    {
        auto* out8 = buffers.mine();
        // Names the same memory as out8; the sample depth is fixed for the whole call, so only one
        // of the two uses is live.
        auto* in16 = reinterpret_cast<std::uint16_t*>(buffers.mine());
        std::uint16_t* out16 = in16 + samples;
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            unsigned char* row = base + static_cast<std::ptrdiff_t>(y) * step;
            if (eightBit) {
                cmsDoTransform(xf, row, out8, static_cast<cmsUInt32Number>(width));
                // Copies the samples only, so padding between the row's end and the next step
                // stays as it was.
                std::memcpy(row, out8, samples);
                continue;
            }
            // 15-bit samples: stretched to the 16-bit range for the transform, halved back.
            auto* s = reinterpret_cast<std::uint16_t*>(row);
            // A sample of 20000 goes in as 40000. The clamp turns 40000 into 32767 and so 65534;
            // without it the doubled 80000 would wrap to 14464.
            for (std::size_t i = 0; i < samples; ++i)
                in16[i] = static_cast<std::uint16_t>(std::min<unsigned>(s[i], 32767u) * 2u);
            cmsDoTransform(xf, in16, out16, static_cast<cmsUInt32Number>(width));
            // Even the highest output, 65535, halves to 32767, so results stay within 15 bits.
            for (std::size_t i = 0; i < samples; ++i) s[i] = static_cast<std::uint16_t>(out16[i] >> 1);
        }
    }
    return 1;
}
