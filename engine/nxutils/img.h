#pragma once
// Row-padded working image of N interleaved channels of T. Owned images carry one guard row
// after the last row; the destructor checks it and throws 103 when a kernel wrote past the end.
#include <omp.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "nxp/alloc.h"

namespace nx {
// A damaged guard row found where no exception may leave (another failure unwinding, a
// parallel region, a holder whose destructor must not throw) is kept here until the export
// reaches a point that can report it as 103.
inline std::atomic<int>& imgGuardDamage() {
    static std::atomic<int> count{0};
    return count;
}
// Throws the kept 103 (and forgets it); exports call this before they report success.
inline void reportImgGuardDamage() {
    if (imgGuardDamage().exchange(0) != 0) throw 103;
}
}  // namespace nx

template <typename T>
struct ImgGuard;
template <>
struct ImgGuard<float> {
    static constexpr std::uint32_t bits = 0x6d676effu;
    static void put(float* p) { std::memcpy(p, &bits, 4); }
    static bool ok(const float* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v == bits;
    }
};
template <typename T, T V>
struct ImgGuardInt {
    static void put(T* p) { *p = V; }
    static bool ok(const T* p) { return *p == V; }
};
template <>
struct ImgGuard<unsigned char> : ImgGuardInt<unsigned char, 0x6d> {};
template <>
struct ImgGuard<short> : ImgGuardInt<short, 0x6d6e> {};
template <>
struct ImgGuard<unsigned short> : ImgGuardInt<unsigned short, 0x6d6f> {};

template <typename T, int N>
class IMG {
public:
    IMG(int w, int h, T* data_p = nullptr, int step_ = 0)
        : width(w), height(h), roiWidth(w), roiHeight(h), status(1) {
        if (data_p) {
            external = true;
            allocatedByIpp = false;
            step = step_;
            buffer = data = data_p;
            return;
        }
        external = false;
        // A negative size has no rows to allocate (and no guard row to place), and a row whose
        // bytes (rounded as below) or a row count with its guard row that an int cannot hold has
        // no step.
        if (w < 0 || h < 0 || h == INT_MAX) throw 102;
        const long long wideRow = static_cast<long long>(w) * N * static_cast<long long>(sizeof(T));
        if (wideRow > INT_MAX - 64) throw 102;
        const int rowBytes = static_cast<int>(wideRow);
        int s = 0;
        buffer = static_cast<T*>(nxpMallocImage(rowBytes, h + 1, 1, &s));
        if (buffer) {
            allocatedByIpp = true;
            step = s;
        } else {
            // Fall-back rows: 16 bytes past a multiple of 32.
            const int rounded = (w > 0 && h + 1 > 0) ? (rowBytes + 31) / 32 * 32 : 0;
            step = rounded + 16;
            buffer = static_cast<T*>(std::malloc(static_cast<std::size_t>(h + 1) * step));
            allocatedByIpp = false;
            if (!buffer) throw 102;
        }
        data = buffer;
        T* guard = guardRow();
        for (int i = 0; i < width; ++i) ImgGuard<T>::put(guard + i);
    }

    virtual void setROI(int dx, int dy) {
        data = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(data) + dy * step) + dx * N;
        roiWidth -= dx;
        roiHeight -= dy;
    }
    virtual void resetROI() {
        data = buffer;
        roiWidth = width;
        roiHeight = height;
    }

    virtual ~IMG() noexcept(false) {
        if (external) return;
        const T* guard = guardRow();
        bool damaged = false;
        for (int i = 0; i < width && !damaged; ++i) damaged = !ImgGuard<T>::ok(guard + i);
        if (damaged) {
            // Throwing here would end the process: keep the failure for the export instead.
            // Any enclosing parallel region counts, also one running on a single worker.
            if (m_heldQuietly || std::uncaught_exceptions() > 0 || omp_get_level() > 0) {
                nx::imgGuardDamage().fetch_add(1);
                release();
                return;
            }
            throw 103;
        }
        release();
    }

    // Set by holders whose destructor must not throw (unique_ptr): a damaged guard row found
    // at destruction is kept for the export to report instead of thrown.
    void holdQuietly() { m_heldQuietly = true; }

    IMG(const IMG&) = delete;
    IMG& operator=(const IMG&) = delete;

    // Row r of the whole image (not of the region).
    T* row(int r) { return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(buffer) + r * step); }
    const T* row(int r) const {
        return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(buffer) + r * step);
    }

    T* buffer = nullptr;
    bool allocatedByIpp = false;
    bool external = false;
    T* data = nullptr;
    int step = 0;
    int width;
    int height;
    int roiWidth;
    int roiHeight;
    int status;

private:
    void release() {
        if (!buffer) return;
        if (allocatedByIpp)
            nxpFree(buffer);
        else
            std::free(buffer);
    }
    bool m_heldQuietly = false;
    T* guardRow() const {
        return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(buffer) +
                                    static_cast<std::ptrdiff_t>(height) * step);
    }
};

template <typename T>
class GIMG : public IMG<T, 1> {
public:
    using IMG<T, 1>::IMG;
};

template <typename T>
class IMG3 : public IMG<T, 3> {
public:
    using IMG<T, 3>::IMG;
};

// unique_ptr (also inside vectors) destroys its image from a destructor that must not throw:
// its deleter lets the image keep a damaged guard row for the export to report.
namespace std {
template <typename T, int N>
struct default_delete<IMG<T, N>> {
    default_delete() = default;
    template <typename U>
    default_delete(const default_delete<U>&) noexcept {}
    void operator()(IMG<T, N>* p) const noexcept {
        if (!p) return;
        p->holdQuietly();
        delete p;
    }
};
template <typename T>
struct default_delete<GIMG<T>> : default_delete<IMG<T, 1>> {
    void operator()(GIMG<T>* p) const noexcept { default_delete<IMG<T, 1>>::operator()(p); }
};
template <typename T>
struct default_delete<IMG3<T>> : default_delete<IMG<T, 3>> {
    void operator()(IMG3<T>* p) const noexcept { default_delete<IMG<T, 3>>::operator()(p); }
};
}  // namespace std
