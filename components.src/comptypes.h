// What every component type does alike: the management events, and the
// trace line per event. A type's action routine handles its own events and
// hands every other one to manage_component():
//
//   caddr_t dlc_layer_action(src, cn, type, pdu, arg)
//       trace_event(dlc_type, cn, type);
//       switch (type) { case EV_RECEIVE: ...; default: return manage_component(...); }
#pragma once

#include "component.h"

namespace layersim {

// The level-30 trace line of an event reaching a component (none for
// EV_CREATE, which reaches no component yet).
void trace_event(const Component_type &t, const Component *cn, Evtype type);

// EV_CREATE, EV_DELETE, EV_NEIGHBOR, EV_UNNEIGHBOR, EV_HOPS and
// EV_UPDATE_ROUTES by the type's table entry; EV_RESET, EV_START and
// EV_ROUTE answered with the component and nothing done; 0 for any other
// code.
caddr_t manage_component(const Component_type &t, Component *src, Component *cn, Evtype type,
                         caddr_t arg);

} // namespace layersim
