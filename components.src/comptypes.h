// What every component type does alike: the management events, and the
// trace line per event. A type's action routine handles its own events and
// hands every other one to manage_component():
//
//   caddr_t dlc_layer_action(src, cn, type, pdu, arg)
//       trace_event(dlc_type, cn, type);
//       switch (type) { case EV_RECEIVE: ...; default: return manage_component(...); }
#pragma once

#include "component.h"
#include "log.h"
#include "sim.h"

namespace layersim {

// The level-30 trace line of an event reaching a component (none for
// EV_CREATE, which reaches no component yet). Every event of a run passes
// here, and the level is almost always below 30: that test is made inline.
void write_event_line(const Component_type &t, const Component *cn, Evtype type);
inline void trace_event(const Component_type &t, const Component *cn, Evtype type)
{
    if (M.debugLevel >= V_EVENT && cn)
        write_event_line(t, cn, type);
}

// EV_CREATE, EV_DELETE, EV_NEIGHBOR, EV_UNNEIGHBOR, EV_HOPS and
// EV_UPDATE_ROUTES by the type's table entry; EV_RESET, EV_START and
// EV_ROUTE answered with the component and nothing done; 0 for any other
// code.
caddr_t manage_component(const Component_type &t, Component *src, Component *cn, Evtype type,
                         caddr_t arg);

} // namespace layersim
