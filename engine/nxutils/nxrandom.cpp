#include "nxrandom.h"

#include <cstdint>
#include <mutex>

namespace {

// Additive feedback generator x[i] = x[i - 3] + x[i - 31] (mod 2^32), each value handed out
// without its lowest bit; the 31 words start from a multiplicative congruential sequence of the
// seed and the first 310 values are dropped.
class Generator {
public:
    explicit Generator(unsigned seed) { reseed(seed); }

    void reseed(unsigned seed) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::int64_t word = static_cast<std::int32_t>(seed == 0 ? 1u : seed);
        m_state[0] = static_cast<std::uint32_t>(word);
        for (int i = 1; i < kDegree; ++i) {
            // 16807 * word mod (2^31 - 1) without overflow (Schrage).
            const std::int64_t hi = word / 127773, lo = word % 127773;
            word = 16807 * lo - 2836 * hi;
            if (word < 0) word += 2147483647;
            m_state[i] = static_cast<std::uint32_t>(word);
        }
        m_front = kSeparation;
        m_rear = 0;
        for (int i = 0; i < 10 * kDegree; ++i) step();
    }

    int next() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return step();
    }

private:
    static constexpr int kDegree = 31, kSeparation = 3;

    int step() {
        const std::uint32_t v = m_state[m_front] += m_state[m_rear];
        if (++m_front == kDegree) m_front = 0;
        if (++m_rear == kDegree) m_rear = 0;
        return static_cast<int>(v >> 1);
    }

    std::mutex m_mutex;
    std::uint32_t m_state[kDegree];
    int m_front, m_rear;
};

Generator& generator() {
    static Generator g(1);
    return g;
}

}  // namespace

namespace nx {

int rand() { return generator().next(); }

void srand(unsigned seed) { generator().reseed(seed); }

}  // namespace nx
