// Fuzz harness: world file bytes -> read_world() -> reset, start and a
// bounded run -> every component deleted and every pool taken back.
#include "harness.h"

#include "chain.h"
#include "clock.h"
#include "component.h"
#include "event.h"
#include "file.h"
#include "link.h"
#include "list.h"
#include "pdu.h"
#include "random.h"
#include "run.h"
#include "sim.h"

#include <algorithm>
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

// Fires queued events one by one until none is pending, the clock has passed stop, or budget
// events have fired, and returns how many fired. The clock is tested before each firing, so the
// last event fired may move it beyond stop.
static long run(tick_t stop, long budget)
{
    long fired = 0, at_this_instant = 0;
    tick_t instant = event_standard_time;
    while (ev_pending() && event_standard_time <= stop && fired < budget) {
        ev_fire_first();
        fired++;
        // at_this_instant counts the events fired after the first one at the current clock value.
        // The first event at a new time resets it to 0, so with the cap at 3000000 the abort comes
        // on the 3000001st further event at one time.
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

// Each direction of each link with a bandwidth: its transmissions one
// after another, each ending after it starts, and the line busy no longer
// than the clock has run.
static void check_links(const list *comps)
{
    for (Component *c : chain<Component>(comps->l_head)) {
        if (c->co_class != LINK_CLASS)
            continue;
        // Each link keeps two directions, so the inner loop runs over exactly two entries.
        const LinkDirection *dirs = static_cast<LINKConnectiont *>(c)->cn_dirs;
        for (int i = 0; i < 2; i++) {
            // Starting at 0 means the first transmission is checked only for ending before it
            // starts.
            tick_t previous_end = 0;
            for (const auto &[start, end] : dirs[i].on_the_way) {
                if (start < previous_end || end < start) {
                    std::fprintf(stderr,
                                 "%s: a transmission from %lu to %lu after one ending at %lu\n",
                                 c->co_name, start, end, previous_end);
                    std::abort();
                }
                previous_end = end;
            }
            if (dirs[i].busy_up_to(event_standard_time) > event_standard_time) {
                std::fprintf(stderr, "%s: line busy for %lu of %lu ticks\n", c->co_name,
                             dirs[i].busy_up_to(event_standard_time), event_standard_time);
                std::abort();
            }
        }
    }
}

long run_world_bytes(const std::uint8_t *data, std::size_t size)
{
    start_once();
    // read_world takes a path, so the bytes go into an anonymous in-memory file that is then
    // opened through /proc/self/fd.
    int fd = memfd_create("world", 0);
    if (fd < 0)
        return 0;
    // The loop retries short writes. An error stops it and leaves a shorter world.
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    // A fixed seed makes the same bytes replay the same run.
    Tolm_srandom(7);
    list *comps = read_world(path.c_str());
    close(fd);
    if (!comps)
        return 0;
    sim_reset(comps);
    sim_start(comps);
    long fired = run(usecs_to_ticks(run_usecs), max_events);
    check_links(comps);
    // The long phase runs only when the first phase stayed under the cap. The min keeps both
    // phases together within max_events.
    if (fired < max_events) {
        fired += run(max_stop_ticks, std::min(max_long_events, max_events - fired));
        check_links(comps);
    }
    // Pending events are dropped before the components they may address are deleted.
    ev_reset();
    free_network(comps);
    // Each entry is a route list that make_route built. lq_delete frees its cells and its header.
    while (caddr_t route = l_remh(route_table))
        lq_delete(reinterpret_cast<list *>(route));
    pdu_init();  // every PDU still in flight goes back to the pool
    return fired;
}

} // namespace layersim::fuzzing
