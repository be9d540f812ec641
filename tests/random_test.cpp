// Random number generator: seeding, repeatability, the range of draws, and
// switching state tables.
#include "random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layersim {
namespace {

std::vector<std::int32_t> draws(int n)
{
    std::vector<std::int32_t> out;
    for (int i = 0; i < n; i++)
        out.push_back(Tolm_random());
    return out;
}

// The default type-3 generator, written out independently with indices: 31
// words from the seed by the linear recurrence; each draw adds the rear word
// into the front word, three places ahead, and gives the sum shifted right
// by one; both places move on by one, round the 31 words; the first 310
// draws are discarded.
std::vector<std::int32_t> reference(std::uint32_t seed, int n)
{
    std::uint32_t y[31];
    y[0] = seed;
    for (int i = 1; i < 31; i++)
        y[i] = 1103515245u * y[i - 1] + 12345u;
    std::vector<std::int32_t> out;
    for (int k = 0, f = 3, r = 0; k < 310 + n; k++, f = (f + 1) % 31, r = (r + 1) % 31) {
        y[f] += y[r];
        if (k >= 310)
            out.push_back(std::int32_t(y[f] >> 1));
    }
    return out;
}

TEST(Random, DefaultGeneratorMatchesTheRecurrence)
{
    for (std::uint32_t seed : {0u, 1u, 7u, 0xFFFFFFFFu}) {
        Tolm_srandom(seed);
        EXPECT_EQ(draws(500), reference(seed, 500)) << seed;
    }
}

TEST(Random, SameSeedSameSequenceAndEveryDrawIn31Bits)
{
    Tolm_srandom(12345);
    std::vector<std::int32_t> a = draws(10000);
    Tolm_srandom(12345);
    EXPECT_EQ(draws(10000), a);
    for (std::int32_t v : a)
        ASSERT_GE(v, 0);
    Tolm_srandom(12346);
    EXPECT_NE(draws(10), std::vector<std::int32_t>(a.begin(), a.begin() + 10));
}

TEST(Random, SmallTableMakesTheLinearGenerator)
{
    std::int32_t small[4] = {};
    std::int32_t *previous = initstate(0, small, 16);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(Tolm_random(), 12345);  // seed 0: the first word is 0
    std::uint32_t x = 12345;
    for (int i = 0; i < 100; i++) {
        x = (1103515245u * x + 12345u) & 0x7fffffffu;
        ASSERT_EQ(Tolm_random(), std::int32_t(x));
    }
    EXPECT_EQ(setstate(previous), small);
    EXPECT_EQ(small[0], 0);
}

TEST(Random, SetstateResumesWhereATableWasLeft)
{
    std::int32_t big[64] = {};
    Tolm_srandom(5);
    std::int32_t *original = initstate(3, big, sizeof big);  // 256 bytes: type 4
    std::vector<std::int32_t> first = draws(17);
    EXPECT_EQ(setstate(original), big);
    EXPECT_EQ(draws(5), reference(5, 5));  // the default table, untouched meanwhile
    setstate(big);
    std::vector<std::int32_t> resumed = draws(5);

    std::int32_t again[64] = {};
    initstate(3, again, sizeof again);
    EXPECT_EQ(draws(17), first);
    EXPECT_EQ(draws(5), resumed);
    setstate(original);
}

TEST(Random, RefusalsAndDamagedTables)
{
    std::int32_t tiny[2] = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(initstate(1, tiny, 7), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "initstate: not enough state (7 bytes) with which to do jack; ignored.\n");

    Tolm_srandom(9);
    std::vector<std::int32_t> before = draws(3);
    std::int32_t munged[32] = {};
    munged[0] = -3;  // no type from 0 to 4
    testing::internal::CaptureStderr();
    std::int32_t *previous = setstate(munged);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "setstate: state info has been munged; not changed.\n");
    draws(3);  // still type 3, on the new table
    setstate(previous);
    Tolm_srandom(9);
    EXPECT_EQ(draws(3), before);
}

} // namespace
} // namespace layersim
