// World loading: how the reader's time grows with the size of the network.
// The worlds are those of bench/pairs/make-world: N independent pairs of
// nodes, nine components and eight neighbor lines each.
#include "file.h"
#include "list.h"
#include "run.h"
#include "sim.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace layersim {
namespace {

// Builds the world text for n pairs, numbering pair i's nodes 2i-1 and 2i: pair 3 gives app5,
// app6, tcp5, tcp6 and link3. Each pair has nine components, eight neighbor lines and two route
// lines.
std::string pairs_world(int n)
{
    std::string w;
    auto line = [&w](const std::string &s) { w += s + '\n'; };
    for (int i = 1; i <= n; i++) {
        std::string a = std::to_string(2 * i - 1), b = std::to_string(2 * i),
                    l = "link" + std::to_string(i);
        line("component app" + a + " APPLICATION_LAYER_TYPE 100 100");
        // One appended string can hold several lines. Only app a is given a nonzero fourth value
        // (100000) after the destination, while app b gets 0. So in each pair, only a is meant to
        // carry traffic.
        line("param app" + a + "\nparam 155.52\nparam 0\nparam " + b + "\nparam 100000");
        line("component app" + b + " APPLICATION_LAYER_TYPE 700 100");
        line("param app" + b + "\nparam 155.52\nparam 0\nparam " + a + "\nparam 0");
        for (const std::string &node : {a, b}) {
            line("component tcp" + node + " TCP_LAYER_TYPE 200 100");
            line("component dlc" + node + " DLC_LAYER_TYPE 200 100");
            line("component phy" + node + " PHYSICAL_LAYER_TYPE 200 100");
        }
        line("component " + l + " LINK_TYPE 400 100");
        for (const std::string &node : {a, b}) {
            line("neighbor app" + node + " tcp" + node);
            line("neighbor tcp" + node + " dlc" + node);
            line("neighbor dlc" + node + " phy" + node);
            line("neighbor phy" + node + " " + l);
        }
        // A route in each direction, so each physical layer reaches the other across the pair's
        // link.
        line("route phy" + a + " " + l + " phy" + b);
        line("route phy" + b + " " + l + " phy" + a);
    }
    return w;
}

// The world file is written once, outside the timed loop. Only read_world is timed.
void BM_LoadPairs(benchmark::State &state)
{
    start_headless_once();
    // mkstemp needs a writable array ending in XXXXXX. It replaces those characters and opens the
    // file.
    char path[] = "/tmp/layersim-load-XXXXXX";
    int fd = mkstemp(path);
    std::string text = pairs_world(int(state.range(0)));
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        state.SkipWithError("cannot write the world file");
        return;
    }
    close(fd);
    for (auto _ : state) {
        list *comps = read_world(path);
        benchmark::DoNotOptimize(comps);
        state.PauseTiming();
        free_network(comps);
        // The route table is global. It is emptied, untimed, so that every read starts from the
        // same empty table as the first.
        while (caddr_t route = l_remh(route_table))
            lq_delete(reinterpret_cast<list *>(route));
        state.ResumeTiming();
    }
    unlink(path);
    // Complexity() fits the timings against this N, the number of pairs. With multiplier 4, the
    // range gives 64, 256, 1024 and 4096.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadPairs)->RangeMultiplier(4)->Range(64, 4096)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
} // namespace layersim

BENCHMARK_MAIN();
