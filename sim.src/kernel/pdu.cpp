// The PDU pool.
#include "pdu.h"

#include "mempool.h"

namespace layersim {

// Ten thousand records a chunk: which records are fresh (zero) and which
// are reused (keeping their old bytes, some of which reach a capture)
// depends on it, so it is part of what a run writes.
constexpr std::uint32_t pdus_per_chunk = 10000;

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
