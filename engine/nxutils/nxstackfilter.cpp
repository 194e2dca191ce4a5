/*
 * Applies five weights across neighbouring images of a stack and overwrites the images as it goes.
 * Since the two images before the current one are already filtered by then, their original samples
 * come from a ring of three copies, while the two following images are still untouched and are
 * read directly. Both entry points share one template that differs in floats per pixel.
 */
#include "nxstackfilter.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace {

template <typename I, int N>
int stackFilter(I* const* images, int count, const float* w) {
    // Below five images none has two neighbours on both sides, so images[0] is not even read.
    if (count <= 4) return 0;
    const int width = images[0]->roiWidth, height = images[0]->roiHeight;
    const int n = width * N;
    auto sample = [&](I* img, int y) {
        return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(img->data) +
                                        static_cast<std::ptrdiff_t>(y) * img->step);
    };
    // Unfiltered copies of images i - 2, i - 1 and i, slot i mod 3.
    std::vector<std::unique_ptr<I>> ring;
    for (int k = 0; k < 3; ++k) ring.emplace_back(new I(width, height));
    auto keep = [&](int i) {
        for (int y = 0; y < height; ++y) {
            const float* s = sample(images[i], y);
            // Image 5 reuses the slot of image 2, which is no longer needed: its filter reaches
            // back to 3 and 4.
            std::copy(s, s + n, sample(ring[i % 3].get(), y));
        }
    };
    keep(0);
    keep(1);
    for (int i = 2; i < count - 2; ++i) {
        // Must precede the row loop, which overwrites image i; the next two images still need its
        // original samples.
        keep(i);
        const bool many = static_cast<long long>(n) * height > (1 << 16);
#pragma omp parallel for schedule(static) if (many)
        for (int y = 0; y < height; ++y) {
            float* d = sample(images[i], y);
            const float* a = sample(ring[(i - 2) % 3].get(), y);
            const float* b = sample(ring[(i - 1) % 3].get(), y);
            const float* c = sample(images[i + 1], y);
            const float* e = sample(images[i + 2], y);
            for (int x = 0; x < n; ++x) {
                float v = d[x] * w[2];
                v += a[x] * w[0];
                v += b[x] * w[1];
                v += c[x] * w[3];
                v += e[x] * w[4];
                d[x] = v;
            }
        }
    }
    return 0;
}

}  // namespace

int stackFilter5_32f(GIMG<float>* const* images, int count, const float* weights) {
    return stackFilter<GIMG<float>, 1>(images, count, weights);
}

int stackFilter5_32fC3(IMG3<float>* const* images, int count, const float* weights) {
    return stackFilter<IMG3<float>, 3>(images, count, weights);
}
