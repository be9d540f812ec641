// Physical layer component: sends frames from its data-link layer onto the
// link its route table names for their destination node, and hands frames
// from links up to its data-link layer.
#pragma once

#include "component.h"

namespace layersim {

struct Param;

// One route entry: frames for node dest leave over the link named link.
// The entry follows that link once it is attached, so that a link renamed
// by its name parameter is still found.
struct tolm_route_table {
    std::int32_t dest;
    std::int32_t path_id;  // the number in the link's name
    char link[component_name_size];
    Component *link_comp;  // the attached link of that name, or null
};
using CRT = tolm_route_table;

struct PHYConnectiont : Component {
    std::int32_t cn_flash;
    Param *cn_Name;
    list *cn_crt;  // route entries in the order they were added
};

caddr_t physical_layer_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu,
                              caddr_t arg);
// The link name of the first entry for node dest, or null.
const char *find_route(const PHYConnectiont *phy, int dest);
PHYConnectiont *phy_create(const char *name);
void phy_release(PHYConnectiont *phy);
// From the data-link layer a packet goes anywhere but back; from a link,
// up to the data-link layer.
list *phy_hops(Component *phy, Component *prev);

} // namespace layersim
