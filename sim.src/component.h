// The generic component record and the action routine through which every
// component is driven, by queued events and by direct management calls alike.
#pragma once

#include "eventdefs.h"
#include "types.h"

#include <cstddef>

namespace layersim {

struct list;
struct queue;
struct PDU_TYPE;
struct XComponent;  // the component's icon, drawn by the front end
struct Component;

// Action routine: (source, destination, event code, PDU, argument). A code
// the routine does not handle is answered with 0.
using PFP = caddr_t (*)(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg);

enum : short { APP_CLASS = 0, TCP_CLASS = 1, DLC_CLASS = 2, PHY_CLASS = 3, LINK_CLASS = 4 };
enum : short {
    APPLICATION_LAYER_TYPE = 0,
    TCP_LAYER_TYPE = 1,
    DLC_LAYER_TYPE = 2,
    PHYSICAL_LAYER_TYPE = 3,
    LINK_TYPE = 4,
};

constexpr std::size_t component_name_size = 40;

// The common prefix of the five component records, which derive from it.
struct Component {
    Component *co_next;  // network list
    Component *co_prev;
    std::int16_t co_class;
    std::int16_t co_type;
    char co_name[component_name_size];
    PFP co_action;
    XComponent *co_picture;  // null without a display
    list *co_neighbors;      // intrusive chain of Neighbor records
    std::int16_t co_menu_up;
    std::int16_t co_big_menu;
    queue *co_params;        // intrusive chain of Param records, creation order
    std::int32_t iq_length;
    std::int32_t iq_limit;
};
using COMPONENT = Component;

} // namespace layersim
