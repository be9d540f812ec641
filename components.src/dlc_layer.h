// Data-link layer component: wraps transport PDUs into frames on the way
// down and unwraps undamaged frames on the way up.
#pragma once

#include "component.h"

namespace layersim {

struct Param;

struct DLCConnectiont : Component {
    std::int32_t cn_flash;
    Param *cn_Name;
};

caddr_t dlc_layer_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg);
int dlc_layer_receive(DLCConnectiont *dlc, Component *src, PDU_TYPE *pdu);

} // namespace layersim
