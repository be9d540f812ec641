// Data-link layer component: wraps transport PDUs into frames on the way
// down and unwraps undamaged frames on the way up.
#pragma once

#include "component.h"

namespace layersim {

struct Param;

struct DLCConnectiont : Component {
    std::int32_t cn_flash;
    Param *cn_Name;
    // Damaged frames dropped since the last reset, for the run summary.
    std::int64_t cn_frames_discarded;
};

caddr_t dlc_layer_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg);
DLCConnectiont *dlc_create(const char *name);
// From the transport layer a packet goes anywhere but back; from the
// physical layer, up to the transport layer.
list *dlc_hops(Component *dlc, Component *prev);
int dlc_layer_receive(DLCConnectiont *dlc, Component *src, PDU_TYPE *pdu);

} // namespace layersim
