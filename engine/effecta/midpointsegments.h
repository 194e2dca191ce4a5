#pragma once
// Jagged polylines by recursive midpoint displacement: the midpoint of a span moves across the
// line by a normal random amount, both halves are subdivided again with the amplitude divided by
// 2^(2·roughness), until a span is at most minLength long.
#include <cstdint>
#include <vector>

class CMidpointSegments {
public:
    struct Point {
        int x, y;
    };
    struct Segment {
        std::int32_t x0, y0, x1, y1;
    };

    CMidpointSegments(unsigned seed, int param, double roughness);
    // Appends the segments from p0 to p1 in order along the line. A horizontal line is split
    // along x and displaced in y, a vertical one the other way round.
    void subdivide(const Point& p0, const Point& p1, bool horizontal, int minLength, float amplitude,
                   float scale);
    void clear() { m_segments.clear(); }
    int setParam(int value) {
        m_param = value;
        return 1;
    }

    std::vector<Segment> m_segments;
    double m_decay;
    std::uint32_t m_seed;
    int m_param;

private:
    // Normal number of mean 0 and deviation sigma; the generator's whole state is m_seed.
    float gauss(float sigma);
};
