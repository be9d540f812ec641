// Kernel benchmarks: the scheduler under the classic hold model, and the
// memory pool against the C library's allocator.
#include "event.h"
#include "mempool.h"
#include "pdu.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace layersim {
namespace {

// A cheap generator, so that drawing increments does not dominate the figures.
std::uint64_t rng_state = 88172645463325252ull;
inline std::uint32_t next_increment()
{
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 7;
    rng_state ^= rng_state << 17;
    return std::uint32_t(rng_state % 2000) + 1;  // 1 .. 2000 ticks
}

// Each fired event schedules one more at the clock plus a random increment.
caddr_t hold(Component *src, Component *cn, Evtype type, PDU_TYPE *, caddr_t)
{
    ev_enqueue(type, src, cn, event_standard_time + next_increment(), hold, nullptr, nullptr);
    return nullptr;
}

void ensure_kernel()
{
    static bool started = [] {
        ev_init();
        pdu_init();
        return true;
    }();
    (void)started;
}

// Hold operations per second with a steady queue of range(0) pending events.
// The clock is kept clear of its end: a run of 10^8 holds of ~1000 ticks each
// would otherwise wrap it.
void BM_Hold(benchmark::State &state)
{
    ensure_kernel();
    const int pending = int(state.range(0));
    ev_reset();
    for (int i = 0; i < pending; i++)
        ev_enqueue(EV_SEND, nullptr, nullptr, next_increment(), hold, nullptr, nullptr);
    std::int64_t holds = 0;
    for (auto _ : state) {
        ev_fire_first();
        if (event_standard_time > 0xF0000000u) {
            state.PauseTiming();
            ev_reset();
            for (int i = 0; i < pending; i++)
                ev_enqueue(EV_SEND, nullptr, nullptr, next_increment(), hold, nullptr, nullptr);
            state.ResumeTiming();
        }
        holds++;
    }
    state.SetItemsProcessed(holds);
    ev_reset();
}
BENCHMARK(BM_Hold)->Arg(1000)->Arg(100000);

// Allocate a burst of records, then free them all, as a busy run does with PDUs.
constexpr int burst = 1000;

void BM_PoolAllocFree(benchmark::State &state)
{
    Mempool *mp = mp_init(10000, sizeof(PDU_TYPE));
    std::vector<void *> held(burst);
    for (auto _ : state) {
        for (auto &p : held)
            p = mp_alloc(mp);
        benchmark::DoNotOptimize(held.data());
        for (auto *p : held)
            mp_free(mp, p);
    }
    state.SetItemsProcessed(state.iterations() * burst);
    mp_destroy(mp);
}
BENCHMARK(BM_PoolAllocFree);

void BM_MallocFree(benchmark::State &state)
{
    std::vector<void *> held(burst);
    for (auto _ : state) {
        for (auto &p : held)
            p = std::malloc(sizeof(PDU_TYPE));
        benchmark::DoNotOptimize(held.data());
        for (auto *p : held)
            std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_MallocFree);

} // namespace
} // namespace layersim

BENCHMARK_MAIN();
