// The PDU pool.
#include "pdu.h"

#include "mempool.h"

namespace layersim {

// A chunk's records are all threaded onto the free list when it is added,
// which touches every page of it: a chunk of a thousand (some 600 kB) keeps
// a small run small, where ten thousand made every run hold 6 MB from the
// start. The pool still grows to whatever a run keeps in flight.
constexpr std::uint32_t pdus_per_chunk = 1000;

static Mempool *pdu_pool;

int pdu_init()
{
    if (!pdu_pool)
        pdu_pool = mp_init(pdus_per_chunk, sizeof(PDU_TYPE));
    else
        mp_free_all(pdu_pool);
    return 1;
}

PDU_TYPE *pdu_alloc()
{
    return mp_alloc_as<PDU_TYPE>(pdu_pool);
}

void pdu_free(PDU_TYPE *pdu)
{
    mp_free(pdu_pool, pdu);
}

int pdu_free_count()
{
    return pdu_pool->mp_free->q_len;
}

int pdu_in_use_count()
{
    return pdu_pool->mp_mem_chunks->q_len * int(pdus_per_chunk) - pdu_free_count();
}

} // namespace layersim
