// Fuzz harness: world file bytes -> read_world() -> reset, start and a
// bounded run -> every component deleted and every pool taken back.
#include "harness.h"

#include "component.h"
#include "event.h"
#include "file.h"
#include "list.h"
#include "pdu.h"
#include "random.h"
#include "run.h"
#include "sim.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace layersim::fuzzing {

static void start_once()
{
    start_headless_once();
}

static long run(tick_t stop)
{
    long fired = 0, at_this_instant = 0;
    tick_t instant = event_standard_time;
    while (ev_pending() && event_standard_time <= stop && fired < max_events) {
        ev_fire_first();
        fired++;
        if (event_standard_time != instant) {
            instant = event_standard_time;
            at_this_instant = 0;
        } else if (++at_this_instant > max_events_at_one_instant) {
            std::fprintf(stderr, "loop at one instant: %ld events at clock %lu\n",
                         at_this_instant, instant);
            std::abort();
        }
    }
    return fired;
}

long run_world_bytes(const std::uint8_t *data, std::size_t size)
{
    start_once();
    int fd = memfd_create("world", 0);
    if (fd < 0)
        return 0;
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    Tolm_srandom(7);
    list *comps = read_world(path.c_str());
    close(fd);
    if (!comps)
        return 0;
    sim_reset(comps);
    sim_start(comps);
    long fired = run(usecs_to_ticks(run_usecs));
    ev_reset();
    free_network(comps);
    while (caddr_t route = l_remh(route_table))
        lq_delete(reinterpret_cast<list *>(route));
    pdu_init();  // every PDU still in flight goes back to the pool
    return fired;
}

} // namespace layersim::fuzzing
