// Data-link layer: dlc_layer_action() -> dlc_layer_receive() ->
// DatalinkToPhysical() going down, DatalinkToTransport() going up. Each pass
// takes 10 ticks; the layer keeps no state per frame and does no recovery:
// a damaged frame is dropped here and TCP finds out by itself.
#include "dlc_layer.h"

#include "display.h"
#include "event.h"
#include "log.h"
#include "pdu.h"
#include "sim.h"

#include <tcl.h>

namespace layersim {

static_assert(is_component_record<DLCConnectiont>());

// Every frame or segment passed on arrives 10 ticks after the clock's current value.
constexpr tick_t pass_ticks = 10;

// With the display on, shows the hop first. It then queues EV_RECEIVE on the next component's own
// action routine.
static void pass_on(DLCConnectiont *dlc, Component *next, PDU_TYPE *pdu)
{
    if (M.doX)
        route_activity(dlc, next, pass_ticks, pdu->color, 0);
    ev_enqueue(EV_RECEIVE, dlc, next, event_standard_time + pass_ticks, next->co_action, pdu,
               nullptr);
}

static int DatalinkToPhysical(DLCConnectiont *dlc, PDU_TYPE *tpdu)
{
    if (tpdu->type != TRANSPORT_PDU)
        Tcl_Panic("Empty t_pdu\n");
    // Without a physical neighbor the segment is dropped. The message is written only once for
    // this component.
    Component *phy = first_neighbor(dlc, PHY_CLASS);
    if (!phy) {
        dbg_write_once(2, dlc, "no physical layer attached");
        pdu_free(tpdu);
        return 0;
    }
    // A fresh pool record becomes the frame. It takes a copy of the segment, so the segment's
    // record can be freed once the frame is sent on.
    PDU_TYPE *frame = pdu_alloc();
    D_PDU_TYPE &d = frame->u.d_pdu;
    d.t_pdu = tpdu->u.t_pdu;
    d.curr_node = d.t_pdu.tcp_hdr.snode;
    d.next_node = d.t_pdu.tcp_hdr.dnode;
    // The link labels frames by these; stamping them from the segment keeps
    // stale pool contents out of the labels.
    d.seq_number = d.t_pdu.tcp_hdr.pk_seq;
    d.ack_number = d.t_pdu.tcp_hdr.pk_ack;
    d.error = NO;
    d.type = 0;  // information frame
    frame->type = DATALINK_PDU;
    // The color is carried from segment to frame, and back again on the way up, so the display can
    // follow the PDU across layers.
    frame->color = tpdu->color;
    pass_on(dlc, phy, frame);
    pdu_free(tpdu);
    return 0;
}

// Only undamaged frames go up. A damaged frame, or one with no TCP above, is freed without a
// trace.
static int DatalinkToTransport(DLCConnectiont *dlc, PDU_TYPE *frame)
{
    if (frame->type != DATALINK_PDU)
        Tcl_Panic("Empty d_pdu\n");
    if (frame->u.d_pdu.error == NO) {
        Component *tcp = first_neighbor(dlc, TCP_CLASS);
        if (!tcp) {
            dbg_write_once(2, dlc, "no TCP attached");
        } else {
            PDU_TYPE *tpdu = pdu_alloc();
            tpdu->type = TRANSPORT_PDU;
            tpdu->color = frame->color;
            tpdu->u.t_pdu = frame->u.d_pdu.t_pdu;
            pass_on(dlc, tcp, tpdu);
        }
    }
    // The frame is freed on every path, because the segment sent up is a separate record.
    pdu_free(frame);
    return 0;
}

// The direction follows the sender's class: down from TCP, up from the physical layer.
int dlc_layer_receive(DLCConnectiont *dlc, Component *src, PDU_TYPE *pdu)
{
    if (src && src->co_class == TCP_CLASS)
        return DatalinkToPhysical(dlc, pdu);
    if (src && src->co_class == PHY_CLASS)
        return DatalinkToTransport(dlc, pdu);
    pdu_free(pdu);  // from no legal neighbor: nowhere to go
    return 0;
}

caddr_t dlc_layer_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg)
{
    auto *dlc = static_cast<DLCConnectiont *>(cn);
    // Every event that names a component writes a level-30 line, EV_CREATE excepted.
    if (cn)
        dprintf(30, "DLC layer Event %x  %s %d \n", unsigned(type), cn->co_name, cn->co_class);
    switch (type) {
    case EV_CREATE:
        // For EV_CREATE, cn is null and arg is the name, so dlc is replaced by the new record.
        dlc = comp_create<DLCConnectiont>(arg, DLC_CLASS, dlc_layer_action);
        dlc->cn_Name = name_param(dlc);
        return as_result(dlc);
    case EV_DELETE:
        comp_delete(dlc);
        return as_result(dlc);
    case EV_RESET:
        // The queue is reset to empty with a limit of one.
        dlc->iq_length = 0;
        dlc->iq_limit = 1;
        return as_result(dlc);
    case EV_START:
    case EV_ROUTE:
        return as_result(dlc);
    case EV_NEIGHBOR:
        return as_result(add_neighbor(dlc, reinterpret_cast<Component *>(arg), 2, 2, TCP_CLASS,
                                      PHY_CLASS));
    case EV_UNNEIGHBOR:
        return as_result(remove_neighbor(dlc, reinterpret_cast<Component *>(arg)));
    // From TCP, the hops are every neighbor except the sender, which here means the physical
    // layer. From the physical layer, the hops are the TCP neighbors only. With no previous hop,
    // from is -1 and the list is empty.
    case EV_HOPS: {
        Component *prev = last_hop(arg);
        short from = prev ? prev->co_class : -1;
        return as_result(neighbors_where(dlc, [&](Component *n) {
            return (from == TCP_CLASS && n != prev) || (from == PHY_CLASS && n->co_class == TCP_CLASS);
        }));
    }
    case EV_RECEIVE:
        dlc_layer_receive(dlc, src, pdu);
        return as_result(dlc);
    case EV_UPDATE_ROUTES:
        // Hands the route update to update_routes with the sender and this component.
        update_routes(src, cn);
        return as_result(cn);
    default:
        return nullptr;
    }
}

} // namespace layersim
