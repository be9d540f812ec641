// Event scheduler: the clock, the pending-event heap, and batch firing for
// the run loops.
//
// Event records belong to the scheduler: no caller keeps an Event pointer
// past the firing of that event. The PDU and the argument pass with the
// event to the destination routine; the scheduler never frees them.
#pragma once

#include "clock.h"
#include "component.h"
#include "eventdefs.h"
#include "types.h"

#include <functional>

namespace layersim {

struct Event {
    Event *ev_next;  // not used by the scheduler
    Evtype ev_type;
    tick_t ev_time;  // absolute firing time
    PFP ev_rtn;
    Component *ev_src;
    Component *ev_dest;
    PDU_TYPE *ev_pu;
    caddr_t ev_arg;
};

// Used by the start-up and the run loops.
int ev_init();
int ev_reset();
int ev_fire_all_first();
// Empties the queue without firing, handing each event to release first
// so that what it carries (its PDU, its argument) can go back; the clock
// stays as it is.
void ev_discard_all(void (*release)(Event *ev));
// Shows every pending event, in no particular order, without changing the
// queue.
void ev_for_each_pending(const std::function<void(const Event &)> &visit);
int ev_fire_first();
// Events fired since the program started.
std::uint64_t ev_fired_count();
void ev_fire_before_time(tick_t t);

// Used by the components. time is absolute (the clock plus a delay). A time
// more than 2^31 ticks before the clock is a sum that wrapped past the end of
// the clock: the event is not queued, its PDU goes back to the pool, and the
// result is null.
Event *ev_enqueue(Evtype type, Component *src, Component *dest, tick_t time, PFP rtn,
                  PDU_TYPE *pu, caddr_t arg);

// Inspection and editing. Each first checks that the event is queued and
// otherwise changes nothing and gives 0 (or null).
int ev_member(Event *ev);
Event *ev_dequeue(Event *ev);
int ev_set_time(Event *ev, tick_t newtime);  // the event's identity changes
int ev_set_rtn(Event *ev, PFP rtn);
int ev_set_arg(Event *ev, caddr_t arg);
int ev_set_src(Event *ev, Component *src);
int ev_set_dest(Event *ev, Component *dest);
// A null src or dest matches any.
void ev_dequeue_by_comp_and_type(Component *src, Component *dest, Evtype type);
void ev_dequeue_by_comp_and_type_and_arg(Component *src, Component *dest, Evtype type,
                                         caddr_t arg);
void ev_dequeue_by_time(tick_t t);
void ev_dequeue_by_comp_type_time(Component *src, Component *dest, Evtype type, tick_t t);
void ev_set_delay(tick_t usecs);
tick_t ev_get_delay();
int ev_display(Event *ev);
void ev_toggle_debug();
void ev_stat();

// The time of the earliest pending event: 1, or 0 when none is pending.
int ev_next_time(tick_t *t);
// Number of pending events (for tests and tools).
int ev_pending();

} // namespace layersim
