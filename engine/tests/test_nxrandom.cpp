#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "nxrandom.h"

namespace {
std::vector<int> draws(int n) {
    std::vector<int> v(n);
    for (int& x : v) x = nx::rand();
    return v;
}
}  // namespace

// glibc's rand() after srand(1) (its state at start-up) begins 1804289383, 846930886, ...; the
// engine's generator gives the same values, and seed 0 counts as 1.
TEST(EngineRandom, StartsLikeTheCLibraryAfterSeedOne) {
    const std::vector<int> glibcSeedOne = {1804289383, 846930886, 1681692777, 1714636915, 1957747793};
    for (unsigned seed : {1u, 0u}) {
        nx::srand(seed);
        EXPECT_EQ(draws(5), glibcSeedOne) << "seed " << seed;
    }
}

#ifdef __GLIBC__
TEST(EngineRandom, FollowsTheCLibrarySequenceForAnySeed) {
    for (unsigned seed : {2u, 12345u, 0x7fffffffu, 0x80000001u, 0xffffffffu}) {
        std::srand(seed);
        std::vector<int> expected(400);
        for (int& x : expected) x = std::rand();
        nx::srand(seed);
        EXPECT_EQ(draws(400), expected) << "seed " << seed;
    }
}
#endif

// Other code reseeding or drawing from the C library's generator (as the program's script
// engine does at start-up) does not move the engine's sequence.
TEST(EngineRandom, IsApartFromTheCLibraryGenerator) {
    nx::srand(7);
    const std::vector<int> alone = draws(64);
    nx::srand(7);
    std::vector<int> mixed;
    for (int i = 0; i < 64; ++i) {
        std::srand(static_cast<unsigned>(1000 + i));
        for (int k = 0; k < 3; ++k) (void)std::rand();
        mixed.push_back(nx::rand());
    }
    EXPECT_EQ(mixed, alone);
}

// Threads drawing at once share out the one sequence: no value is lost or handed out twice.
TEST(EngineRandom, ConcurrentDrawsShareOneSequence) {
    const int threads = 8, each = 5000;
    nx::srand(3);
    std::vector<int> expected = draws(threads * each);
    nx::srand(3);
    std::vector<std::vector<int>> got(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&got, t] { got[t] = draws(each); });
    for (std::thread& th : pool) th.join();
    std::vector<int> all;
    for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}
