// Event scheduler: the clock, the pending-event heap, and batch firing for
// the run loops (the headless loop and the front end's timer).
#include "event.h"

#include "clock.h"

#include "heap.h"
#include "log.h"
#include "mempool.h"
#include "pdu.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace layersim {

constexpr std::uint32_t events_per_chunk = 100;
// A firing time this far behind the clock can only be clock + delay wrapped
// past the clock's end.
constexpr tick_t wrapped_time_distance = tick_t(1) << 63;

// Null until ev_init succeeds; the routines that test it do nothing on an uninitialised scheduler.
static Heap *event_queue;
static Mempool *event_mempool;
// Microseconds passed to usleep before each fired event; zero fires at full speed.
static tick_t event_delay_between_events;
// Flipped by ev_toggle_debug; while nonzero, most routines print a trace line.
static int evdebug;

// Addresses in the tracing messages: hexadecimal, all 64 bits of them.
static unsigned long hex(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

static void trace_not_queued(const char *op, const Event *ev)
{
    if (evdebug)
        std::printf("%s: no event %lx in queue\n", op, hex(ev));
}

int ev_init()
{
    if (evdebug)
        std::printf("ev_init: creating queue\n");
    // Each Event record comes from this pool and goes back to it when fired, dequeued or
    // discarded.
    event_mempool = mp_init(events_per_chunk, sizeof(Event));
    event_queue = heap_create();
    if (!event_queue) {
        mp_destroy(event_mempool);
        event_mempool = nullptr;
        return 0;
    }
    return 1;
}

// Unlike ev_discard_all, this frees the records without handing their PDUs or arguments to anyone,
// and it sets the clock back to zero.
int ev_reset()
{
    if (!event_queue)
        return 0;
    if (evdebug) {
        std::printf("ev_reset:  clearing queue; resetting time\n");
        mp_stat(event_mempool);
    }
    while (caddr_t ev = heap_extract_min(event_queue))
        mp_free(event_mempool, ev);
    event_standard_time = 0;
    return 1;
}

void ev_discard_all(void (*release)(Event *ev))
{
    if (!event_queue)
        return;
    while (caddr_t ev = heap_extract_min(event_queue)) {
        release(reinterpret_cast<Event *>(ev));
        mp_free(event_mempool, ev);
    }
}

void ev_for_each_pending(const std::function<void(const Event &)> &visit)
{
    if (!event_queue)
        return;
    // Array order, which is level order in the heap, not firing order.
    for (std::int32_t i = 0; i < event_queue->size; i++)
        visit(*reinterpret_cast<const Event *>(event_queue->elts[i].elt));
}

Event *ev_enqueue(Evtype type, Component *src, Component *dest, tick_t time, PFP rtn,
                  PDU_TYPE *pu, caddr_t arg)
{
    if (evdebug)
        std::printf("ev_enqueue: allocating event\n");
    // The check catches only sums that wrapped. For example, with the clock at 2^63 + 10, a sum
    // that wrapped to 5 is more than 2^63 behind and is dropped. A time slightly before the clock
    // is accepted and queued, so it fires next.
    if (time < event_standard_time && event_standard_time - time > wrapped_time_distance) {
        pdu_free(pu);
        dbg_write_once(DBG_FAULT, nullptr, "ev_enqueue: time past the end of the clock, event dropped");
        return nullptr;
    }
    Event *ev = mp_alloc_as<Event>(event_mempool);
    ev->ev_type = type;
    ev->ev_time = time;
    ev->ev_rtn = rtn;
    ev->ev_src = src;
    ev->ev_dest = dest;
    ev->ev_pu = pu;
    ev->ev_arg = arg;
    heap_insert(event_queue, time, reinterpret_cast<caddr_t>(ev));
    return ev;
}

// Counts every call of ev_fire since start-up; ev_reset does not clear it.
static std::uint64_t fired_total;

std::uint64_t ev_fired_count()
{
    return fired_total;
}

static int ev_fire(Event *ev)
{
    fired_total++;
    // The clock only moves forward. An event queued before the clock fires with the clock left
    // where it is.
    if (event_standard_time < ev->ev_time)
        event_standard_time = ev->ev_time;
    if (event_delay_between_events)
        usleep(event_delay_between_events);
    if (evdebug)
        std::printf("Firing event at time %lu, %d left in queue\n", event_standard_time,
                    event_queue->size);
    // The routine runs with the clock already advanced, so events it enqueues are timed from this
    // event's time. The record is freed only after it returns.
    ev->ev_rtn(ev->ev_src, ev->ev_dest, ev->ev_type, ev->ev_pu, ev->ev_arg);
    mp_free(event_mempool, ev);
    return 1;
}

static Event *earliest()
{
    return reinterpret_cast<Event *>(heap_min(event_queue));
}

static Event *take_earliest()
{
    return reinterpret_cast<Event *>(heap_extract_min(event_queue));
}

int ev_fire_first()
{
    Event *ev = take_earliest();
    return ev ? ev_fire(ev) : 0;
}

void ev_fire_before_time(tick_t t)
{
    // Each step looks at the heap again, so events that a fired routine enqueues at or before t
    // also fire in the same call.
    for (Event *ev = earliest(); ev && ev->ev_time <= t; ev = earliest())
        ev_fire(take_earliest());
}

// Fires every event sharing the earliest time. With pending times 5, 5 and 7, both 5s fire and the
// clock reaches 5; an event a routine adds at 5 fires too, and the 7 stays queued.
int ev_fire_all_first()
{
    Event *ev = earliest();
    if (!ev)
        return 0;
    ev_fire_before_time(ev->ev_time);
    return 1;
}

int ev_next_time(tick_t *t)
{
    Event *ev = earliest();
    if (ev)
        *t = ev->ev_time;
    return ev != nullptr;
}

int ev_pending()
{
    return event_queue ? event_queue->size : 0;
}

// A linear scan of the heap array; any nonzero position means the event is queued, and null never
// reaches the heap.
int ev_member(Event *ev)
{
    return ev ? heap_member(event_queue, reinterpret_cast<caddr_t>(ev)) : 0;
}

static void release(Event *ev)
{
    // The slot is removed before the record returns to the pool, so the heap never holds a freed
    // record.
    heap_delete(event_queue, reinterpret_cast<caddr_t>(ev));
    mp_free(event_mempool, ev);
}

Event *ev_dequeue(Event *ev)
{
    if (!ev_member(ev)) {
        trace_not_queued("ev_dequeue", ev);
        return nullptr;
    }
    release(ev);
    return ev;
}

int ev_set_time(Event *ev, tick_t newtime)
{
    if (!ev_member(ev)) {
        trace_not_queued("ev_set_time", ev);
        return 0;
    }
    if (evdebug && newtime < event_standard_time)
        std::printf("ev_set_time: time %lu earlier than current time %lu\n", newtime,
                    event_standard_time);
    // The fields are copied out because release frees the record. The event comes back as a new
    // record, so the old pointer no longer names it.
    Event copy = *ev;
    release(ev);
    // A new time past the end of the clock drops the event.
    return ev_enqueue(copy.ev_type, copy.ev_src, copy.ev_dest, newtime, copy.ev_rtn, copy.ev_pu,
                      copy.ev_arg)
               ? 1
               : 0;
}

// The four in-place editors share the membership check and its message.
template <typename Field, typename Value>
static int edit(const char *op, Event *ev, Field Event::*field, Value value)
{
    if (!ev_member(ev)) {
        trace_not_queued(op, ev);
        return 0;
    }
    ev->*field = value;
    return 1;
}

int ev_set_rtn(Event *ev, PFP rtn)
{
    return edit("ev_set_rtn", ev, &Event::ev_rtn, rtn);
}

int ev_set_arg(Event *ev, caddr_t arg)
{
    return edit("ev_set_arg", ev, &Event::ev_arg, arg);
}

int ev_set_src(Event *ev, Component *src)
{
    return edit("ev_set_src", ev, &Event::ev_src, src);
}

int ev_set_dest(Event *ev, Component *dest)
{
    return edit("ev_set_dest", ev, &Event::ev_dest, dest);
}

static bool comps_match(const Event *ev, const Component *src, const Component *dest)
{
    // Each null side matches any component.
    return (!src || ev->ev_src == src) && (!dest || ev->ev_dest == dest);
}

// Walks the heap with its cursor and collects every match: a deletion
// rearranges the array, so nothing is deleted until the walk has ended, and
// then the last match found goes first.
template <typename Match> static void dequeue_all(Match match, const char *trace_op)
{
    std::vector<Event *> found;
    // heap_iter_init hands out position 0 and heap_iter the rest, so every pending event is
    // visited once.
    for (caddr_t p = heap_iter_init(event_queue); p; p = heap_iter(event_queue)) {
        Event *ev = reinterpret_cast<Event *>(p);
        if (match(ev))
            found.push_back(ev);
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        Event *ev = *it;
        if (trace_op && evdebug)
            std::printf("%s: removed event %lx, source %lx, dest %lx, type %d\n", trace_op,
                        hex(ev),
                        hex(ev->ev_src),
                        hex(ev->ev_dest), ev->ev_type);
        release(ev);
    }
}

void ev_dequeue_by_comp_and_type(Component *src, Component *dest, Evtype type)
{
    dequeue_all([&](const Event *ev) { return comps_match(ev, src, dest) && ev->ev_type == type; },
                "ev_dequeue_by_comp_and_type");
}

void ev_dequeue_by_comp_and_type_and_arg(Component *src, Component *dest, Evtype type,
                                         caddr_t arg)
{
    // Only the first match is removed, and the walk ends right after the deletion, so the
    // rearranged array is never walked.
    for (caddr_t p = heap_iter_init(event_queue); p; p = heap_iter(event_queue)) {
        Event *ev = reinterpret_cast<Event *>(p);
        if (comps_match(ev, src, dest) && ev->ev_type == type && ev->ev_arg == arg) {
            release(ev);
            return;
        }
    }
}

void ev_dequeue_by_time(tick_t t)
{
    // Source, destination and type are ignored: every event at exactly t goes.
    dequeue_all([&](const Event *ev) { return ev->ev_time == t; }, nullptr);
}

void ev_dequeue_by_comp_type_time(Component *src, Component *dest, Evtype type, tick_t t)
{
    dequeue_all(
        [&](const Event *ev) {
            return comps_match(ev, src, dest) && ev->ev_type == type && ev->ev_time == t;
        },
        nullptr);
}

// The delay applies to each later firing and stays until changed.
void ev_set_delay(tick_t usecs)
{
    event_delay_between_events = usecs;
}

tick_t ev_get_delay()
{
    return event_delay_between_events;
}

int ev_display(Event *ev)
{
    if (!ev_member(ev)) {
        trace_not_queued("ev_display", ev);
        return 0;
    }
    std::printf("Event %lx: fires at: %lu, time now: %lu, type: %d\n",
                hex(ev), ev->ev_time, event_standard_time,
                ev->ev_type);
    std::printf("\t      rtn: %lx, dest: %lx, arg: %lx\n",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(ev->ev_rtn)),
                hex(ev->ev_dest),
                hex(ev->ev_arg));
    return 1;
}

void ev_toggle_debug()
{
    evdebug = !evdebug;
    std::printf("ev_toggle_debug: event tracing %s\n", evdebug ? "started" : "stopped");
}

void ev_stat()
{
    mp_stat(event_mempool);
}

} // namespace layersim
