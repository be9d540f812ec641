// Memory pool for fixed-size records created and released at a high rate:
// event records and PDUs.
//
// Records sit back to back in zeroed chunks, each behind an envelope whose
// first field is the free-list link. The free list is first-in-first-out:
// records are handed out from its head and returned at its tail, and their
// data is not cleared, so only a record fresh from a new chunk is zero.
#pragma once

#include "q.h"

#include <cstdint>

namespace layersim {

struct MemEnvelope {
    MemEnvelope *me_next;  // free-list link; null at the tail
    MemEnvelope *me_prev;  // reserved; zero from the chunk, never used
};

struct Mempool {
    queue *mp_free;            // intrusive chain of free envelopes
    queue *mp_mem_chunks;      // one cell per chunk, in the order obtained
    std::uint32_t mp_data_size;
    std::uint32_t mp_how_many;      // records per chunk
    std::uint32_t mp_envs_per_rec;  // stride in envelope units, envelope included
};

// Stride of a record in envelope units: one for the envelope plus the data
// rounded up to whole units.
constexpr std::uint32_t mp_stride_units(std::uint32_t data_size)
{
    constexpr std::uint32_t unit = sizeof(MemEnvelope);
    return data_size / unit + (data_size % unit == 0 ? 1 : 2);
}

// Never null: the pool grows a chunk at a time, and exhausted memory stops
// the program.
Mempool *mp_init(std::uint32_t how_many, std::uint32_t data_size);
int mp_more_mem(Mempool *mp);
void *mp_alloc(Mempool *mp);
// Null does nothing. A record that is foreign or already free corrupts the list.
void mp_free(Mempool *mp, void *p);
void mp_free_all(Mempool *mp);
void mp_destroy(Mempool *mp);
void mp_stat(const Mempool *mp);

// Typed helper for callers that keep one record type per pool.
template <typename T> T *mp_alloc_as(Mempool *mp)
{
    return static_cast<T *>(mp_alloc(mp));
}

} // namespace layersim
