// Link component: the wire between two physical layers. Delivers every
// frame to the far end after its delay, marking some as damaged by one of
// three loss models chosen by "Error Probability" E:
//   E <= 0        no loss
//   0 < E < 1     random: each frame is lost with probability E
//   1 <= E < 10   burst: after 16 x delay, the next E data frames are lost
//   E >= 10       periodic: after 16 x delay, a frame whenever (E - 10) x
//                 delay plus 0 to 50 random microseconds have passed
#pragma once

#include "component.h"

namespace layersim {

struct Param;

struct LINKConnectiont : Component {
    std::int32_t cn_flash;
    Param *cn_Name;
    Param *cn_delay;           // "Delay (usecs)", D; default 5
    Param *cn_err;             // "Error Probability", E; default 0
    double cn_todrop;          // burst: data frames still to lose
    double cn_last_drop_time;  // periodic: time of the last loss, microseconds
    // For the run summary, since the last start.
    std::int64_t cn_frames_carried;
    std::int64_t cn_frames_damaged;
};

caddr_t link_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg);
LINKConnectiont *link_create(const char *name);
// From one physical layer a frame goes to the other.
list *link_hops(Component *link, Component *prev);

// The label the space-time diagram shows for a frame.
void link_frame_label(const PDU_TYPE *frame, char *label, std::size_t size);

} // namespace layersim
