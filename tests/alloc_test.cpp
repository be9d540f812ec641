// Checked allocation: exhaustion stops the program, never returns null.
#include "alloc.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace layersim {
namespace {

TEST(AllocDeathTest, RefusedRequestsStopWithNoMemory)
{
    // Hidden from the optimizer, which would otherwise warn, once the
    // allocator is inlined here, about a request it can see must fail.
    volatile std::size_t hidden = SIZE_MAX / 2;
    const std::size_t huge = hidden;
    EXPECT_DEATH(sim_malloc(huge), "No memory\n$");
    EXPECT_DEATH(sim_calloc(huge, 4), "No memory\n$");
    void *p = sim_malloc(16);
    EXPECT_DEATH(sim_realloc(p, huge), "No memory\n$");
    std::free(p);
}

TEST(AllocDeathTest, PanicWritesTheTextUnchanged)
{
    EXPECT_DEATH(zor_panic("no line break"), "^no line break$");
}

TEST(Alloc, ZeroSizedRequestsGiveUsableBlocks)
{
    void *p = sim_malloc(0);
    void *q = sim_calloc(0, 8);
    EXPECT_NE(p, nullptr);
    EXPECT_NE(q, nullptr);
    std::free(p);
    std::free(q);
}

} // namespace
} // namespace layersim
