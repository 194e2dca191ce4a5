/*
 * Paints a byte value into an 8-bit plane as spans, discs and thick lines, with each shape built
 * on the simpler one: a line stamps discs and a disc stacks spans. Clipping is done only where
 * bytes are written, in the span fill and the single-pixel disc, so shapes may lie partly or
 * wholly outside the plane.
 */
#include "nxraster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

int fillSpan_8u(unsigned char* buf, int step, int width, int height, int x0, int x1, int y,
                unsigned char value) {
    if (y < 0 || y >= height) return 0;
    int a = std::min(x0, x1), b = std::max(x0, x1);
    a = std::max(a, 0);
    b = std::min(b, width - 1);
    // A span wholly outside ends up reversed by the clipping: width 10 with columns 12..15 gives a
    // = 12, b = 9.
    if (a > b) return 0;
    std::memset(buf + static_cast<std::ptrdiff_t>(y) * step + a, value, static_cast<std::size_t>(b - a + 1));
    return 1;
}

int fillDisc_8u(unsigned char* buf, int step, int width, int height, int cx, int cy, int r,
                unsigned char value) {
    if (r < 0) return 0;
    if (r == 0) {
        if (cx < 0 || cx >= width || cy < 0 || cy >= height) return 0;
        buf[static_cast<std::ptrdiff_t>(cy) * step + cx] = value;
        return 1;
    }
    for (int i = -r; i <= r; ++i) {
        // For r = 2 the half widths are 0, 2, 2, 2, 0, since sqrt(3) + 0.49 = 2.22 truncates to 2.
        const int h = static_cast<int>(std::sqrt(static_cast<double>(r * r - i * i)) + 0.49);
        fillSpan_8u(buf, step, width, height, cx - h, cx + h, cy + i, value);
    }
    return 1;
}

int drawThickLine_8u(unsigned char* buf, int step, int width, int height, int x0, int y0, int x1, int y1,
                     int r, unsigned char value) {
    if (r < 0) return 1;
    fillDisc_8u(buf, step, width, height, x0, y0, r, value);
    const int dx = x1 - x0, dy = y1 - y0;
    // Stepping along the longer axis keeps neighbouring centres at most about a pixel apart; equal
    // extents go to the row branch, and coinciding ends keep just the first disc.
    if (std::abs(dy) < std::abs(dx)) {
        const float k = static_cast<float>(dy) / static_cast<float>(dx);
        const float c = static_cast<float>(y0) - static_cast<float>(x0) * k;
        const int s = dx > 0 ? 1 : -1;
        for (int x = x0 + s; x != x1 + s; x += s) {
            const int y = static_cast<int>(static_cast<double>(k * static_cast<float>(x) + c) + 0.49999);
            fillDisc_8u(buf, step, width, height, x, y, r, value);
        }
    } else if (dy != 0) {
        const float k = static_cast<float>(dx) / static_cast<float>(dy);
        const float c = static_cast<float>(x0) - static_cast<float>(y0) * k;
        const int s = dy > 0 ? 1 : -1;
        for (int y = y0 + s; y != y1 + s; y += s) {
            const int x = static_cast<int>(static_cast<double>(k * static_cast<float>(y) + c) + 0.49999);
            fillDisc_8u(buf, step, width, height, x, y, r, value);
        }
    }
    return 1;
}
