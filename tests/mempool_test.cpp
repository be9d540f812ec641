// Memory pool and PDU pool: stride rule, FIFO reuse, stale contents, growth
// and taking everything back.
#include "event.h"
#include "mempool.h"
#include "pdu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace layersim {
namespace {

// Strides are measured in this unit; the static_assert pins it at two pointers, which the byte
// counts below depend on.
constexpr std::uint32_t unit = sizeof(MemEnvelope);

// The stride is the envelope's one unit plus the data rounded up to whole units: 0 bytes gives 1
// unit, 1 byte or a full unit gives 2, and one byte more than a unit gives 3.
TEST(Mempool, StrideIsTheEnvelopePlusTheDataInWholeUnits)
{
    static_assert(unit == 2 * sizeof(void *));
    struct Case {
        std::uint32_t data_size, stride_bytes;
    };
    for (Case c : {Case{0, unit}, Case{1, 2 * unit}, Case{unit, 2 * unit},
                   Case{unit + 1, 3 * unit}, Case{std::uint32_t(sizeof(Event)), 5 * unit},
                   Case{std::uint32_t(sizeof(PDU_TYPE)), 39 * unit}}) {
        EXPECT_EQ(mp_stride_units(c.data_size) * unit, c.stride_bytes) << c.data_size;
        Mempool *mp = mp_init(3, c.data_size);
        auto *a = static_cast<char *>(mp_alloc(mp));
        auto *b = static_cast<char *>(mp_alloc(mp));
        // Two records taken in a row from a fresh pool sit exactly one stride apart, so the
        // formula is checked against real addresses as well.
        EXPECT_EQ(std::uint32_t(b - a), c.stride_bytes) << c.data_size;
        mp_destroy(mp);
    }
}

TEST(Mempool, FreedRecordsComeBackLastWithTheirOldContents)
{
    Mempool *mp = mp_init(4, 24);
    auto *a = static_cast<char *>(mp_alloc(mp));
    auto *b = static_cast<char *>(mp_alloc(mp));
    std::strcpy(a, "stale");
    mp_free(mp, a);
    mp_free(mp, nullptr);  // ignored
    // Freed records join the tail of the free list: after a goes back, the list holds the chunk's
    // two untouched records first, then a.
    char *third = static_cast<char *>(mp_alloc(mp));
    char *fourth = static_cast<char *>(mp_alloc(mp));
    const std::ptrdiff_t stride = b - a;
    EXPECT_EQ(third, b + stride);
    EXPECT_EQ(fourth, b + 2 * stride);
    EXPECT_EQ(mp_alloc(mp), a);  // only after every record already free
    // mp_free clears nothing, so a comes back still holding its old text.
    EXPECT_STREQ(a, "stale");
    EXPECT_EQ(fourth[0], 0);     // fresh from the chunk: zero
    mp_destroy(mp);
}

TEST(Mempool, GrowsByChunksAndReportsIt)
{
    Mempool *mp = mp_init(5, sizeof(Event));
    EXPECT_EQ(mp->mp_free->q_min, 5);
    for (int i = 0; i < 5; i++)
        mp_alloc(mp);
    EXPECT_EQ(mp->mp_free->q_len, 0);
    // The sixth allocation finds the free list empty and mallocs a second chunk of 5: one is
    // handed out and 4 stay free, while the recorded minimum stays at the 0 reached before.
    testing::internal::CaptureStdout();
    mp_stat(mp);
    mp_alloc(mp);
    mp_stat(mp);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Allocates chunks of 5 (number) x 80 (size)  (total 400) bytes\n"
                   "Number of mallocs: 1\n"
                   "Free list size 0, min free list size 0\n"
                   "Allocates chunks of 5 (number) x 80 (size)  (total 400) bytes\n"
                   "Number of mallocs: 2\n"
                   "Free list size 4, min free list size 0\n");
    mp_destroy(mp);
}

TEST(Mempool, FreeAllTakesEveryRecordBackInChunkOrder)
{
    Mempool *mp = mp_init(2, 8);
    std::vector<void *> handed;
    for (int i = 0; i < 5; i++)  // three chunks
        handed.push_back(mp_alloc(mp));
    mp_free(mp, handed[1]);
    mp_free_all(mp);
    // The record freed before mp_free_all is counted once: the list holds each of the six records,
    // not seven entries.
    EXPECT_EQ(mp->mp_free->q_len, 6);
    EXPECT_EQ(mp->mp_free->q_min, 0);
    std::vector<void *> again;
    for (int i = 0; i < 6; i++)
        again.push_back(mp_alloc(mp));
    // The sixth record was never handed out; it is the slot after handed[4] in the third chunk.
    handed.push_back(static_cast<char *>(handed[4]) + mp_stride_units(8) * unit);
    EXPECT_EQ(again, handed);
    mp_destroy(mp);
}

TEST(Pdu, ReinitTakesEveryRecordBackAndDataStaysStale)
{
    pdu_init();
    PDU_TYPE *first = pdu_alloc();
    first->type = 2;
    first->u.d_pdu.t_pdu.tcp_hdr.pk_seq = 4242;
    pdu_free(first);
    pdu_free(nullptr);
    pdu_init();  // every record free again, in address order
    PDU_TYPE *again = pdu_alloc();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->type, 2);
    EXPECT_EQ(again->u.d_pdu.t_pdu.tcp_hdr.pk_seq, 4242);
    EXPECT_EQ(reinterpret_cast<char *>(pdu_alloc()) - reinterpret_cast<char *>(again),
              std::ptrdiff_t(mp_stride_units(sizeof(PDU_TYPE)) * unit));
    // Left with every record free again for the tests that follow.
    pdu_init();
}

} // namespace
} // namespace layersim
