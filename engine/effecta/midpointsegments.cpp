/*
 * Splits depth first, the p0 half before the p1 half, which keeps the segments in line order and
 * fixes the order of the random draws. m_seed carries over between calls, so a repeated call gives
 * another line unless it is reset.
 */
#include "midpointsegments.h"

#include <cmath>

CMidpointSegments::CMidpointSegments(unsigned seed, int param, double roughness)
    : m_decay(std::pow(2.0, 2 * roughness)), m_seed(seed), m_param(param) {}

float CMidpointSegments::gauss(float sigma) {
    // Box-Muller over two draws of a 32-bit linear congruential generator.
    auto uniform = [this] {
        m_seed = m_seed * 1664525u + 1013904223u;
        // The added 1 keeps log(u1) finite: state 0 gives 2^-32, which bounds gauss at about 6.66
        // sigma.
        return (static_cast<double>(m_seed) + 1.0) / 4294967297.0;  // (0, 1)
    };
    const double u1 = uniform(), u2 = uniform();
    return static_cast<float>(std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * 3.14159265358979323846 * u2) *
                              sigma);
}

void CMidpointSegments::subdivide(const Point& p0, const Point& p1, bool horizontal, int minLength,
                                  float amplitude, float scale) {
    // At 0 a span of 1 would recurse forever, its midpoint falling on an end.
    if (minLength < 2) minLength = 1;
    Point mid;
    if (horizontal) {
        // A reversed or zero-length span also ends here, as one segment.
        if (minLength >= p1.x - p0.x) {
            m_segments.push_back({p0.x, p0.y, p1.x, p1.y});
            return;
        }
        mid.x = (p0.x + p1.x) / 2;
        const float g = gauss(amplitude);
        mid.y = static_cast<int>(g * scale + static_cast<float>((p0.y + p1.y) / 2));
    } else {
        if (minLength >= p1.y - p0.y) {
            m_segments.push_back({p0.x, p0.y, p1.x, p1.y});
            return;
        }
        mid.y = (p0.y + p1.y) / 2;
        const float g = gauss(amplitude);
        mid.x = static_cast<int>(g * scale + static_cast<float>((p0.x + p1.x) / 2));
    }
    // With roughness 0.5 the decay is 2: amplitude 8 becomes 4, then 2.
    const float next = static_cast<float>(amplitude / m_decay);
    subdivide(p0, mid, horizontal, minLength, next, scale);
    subdivide(mid, p1, horizontal, minLength, next, scale);
}
