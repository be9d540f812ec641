// Memory pool: chunked allocation of event records and PDUs.
#include "mempool.h"

#include "alloc.h"

#include <cstdio>
#include <cstdlib>

namespace layersim {

// Record i starts i strides into its chunk, the stride counted in envelopes: with 16-byte
// envelopes and 20 data bytes the stride is 20/16 + 2 = 3 units, so record 2 starts at envelope 6.
static MemEnvelope *chunk_record(const Mempool *mp, caddr_t chunk, std::uint32_t i)
{
    return reinterpret_cast<MemEnvelope *>(chunk) + std::size_t(i) * mp->mp_envs_per_rec;
}

// Records join the free list's tail in address order, so a new chunk is handed out first record to
// last.
static void free_chunk_records(Mempool *mp, caddr_t chunk)
{
    for (std::uint32_t i = 0; i < mp->mp_how_many; i++)
        qe_append(mp->mp_free, chunk_record(mp, chunk, i));
}

Mempool *mp_init(std::uint32_t how_many, std::uint32_t data_size)
{
    Mempool *mp = sim_new_zeroed<Mempool>();
    mp->mp_data_size = data_size;
    mp->mp_how_many = how_many;
    mp->mp_envs_per_rec = mp_stride_units(data_size);
    mp->mp_free = q_create();
    mp->mp_mem_chunks = q_create();
    mp_more_mem(mp);
    // The low-water mark starts from the first chunk's full count rather than 0, so mp_stat's
    // minimum shows how far the free list actually fell.
    mp->mp_free->q_min = mp->mp_free->q_max;
    return mp;
}

int mp_more_mem(Mempool *mp)
{
    // The chunk is zeroed, and it is kept in mp_mem_chunks so that mp_destroy can free it.
    caddr_t chunk = static_cast<caddr_t>(
        sim_calloc(std::size_t(mp->mp_how_many) * mp->mp_envs_per_rec, sizeof(MemEnvelope)));
    q_addt(mp->mp_mem_chunks, chunk);
    free_chunk_records(mp, chunk);
    return 1;
}

void *mp_alloc(Mempool *mp)
{
    auto *env = static_cast<MemEnvelope *>(qe_deq(mp->mp_free));
    // An empty free list grows by a whole chunk before the second dequeue.
    if (!env) {
        mp_more_mem(mp);
        env = static_cast<MemEnvelope *>(qe_deq(mp->mp_free));
    }
    // The free list hands out the record freed longest ago, long gone from
    // the cache in a large pool: fetch the next one's link and first lines
    // while the caller fills this one.
    if (auto *next = reinterpret_cast<const MemEnvelope *>(mp->mp_free->q_head)) {
        const char *rec = reinterpret_cast<const char *>(next);
        std::size_t bytes = sizeof(MemEnvelope) * mp->mp_envs_per_rec;
        for (std::size_t at = 0; at < bytes; at += 64)
            __builtin_prefetch(rec + at, 1);
        if (next->me_next)
            __builtin_prefetch(next->me_next, 1);
    }
    // The caller gets the bytes just past the envelope; mp_free steps back one envelope to find it
    // again.
    return env + 1;
}

void mp_free(Mempool *mp, void *p)
{
    if (!p)
        return;
    qe_append(mp->mp_free, static_cast<MemEnvelope *>(p) - 1);
}

void mp_free_all(Mempool *mp)
{
    queue *fl = mp->mp_free;
    // The free list is emptied and then every record of every chunk is listed again, so records
    // that callers still hold become free as well.
    while (qe_deq(fl))
        ;
    for (q_elt *c = mp->mp_mem_chunks->q_head; c; c = c->qe_next)
        free_chunk_records(mp, c->qe_data);
}

void mp_destroy(Mempool *mp)
{
    while (caddr_t chunk = q_deq(mp->mp_mem_chunks))
        std::free(chunk);
    std::free(mp->mp_mem_chunks);
    std::free(mp->mp_free);
    std::free(mp);
}

void mp_stat(const Mempool *mp)
{
    // The stride in bytes, envelope included.
    unsigned stride = mp->mp_envs_per_rec * unsigned(sizeof(MemEnvelope));
    std::printf("Allocates chunks of %d (number) x %d (size)  (total %d) bytes\n",
                int(mp->mp_how_many), int(stride), int(mp->mp_how_many * stride));
    std::printf("Number of mallocs: %d\n", mp->mp_mem_chunks->q_len);
    std::printf("Free list size %d, min free list size %d\n", mp->mp_free->q_len,
                mp->mp_free->q_min);
}

} // namespace layersim
