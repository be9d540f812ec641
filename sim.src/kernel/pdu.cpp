// The PDU pool.
#include "pdu.h"

#include "mempool.h"

namespace layersim {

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

} // namespace layersim
