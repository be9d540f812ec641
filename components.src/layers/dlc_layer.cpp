// Data-link layer: dlc_layer_action() -> dlc_layer_receive() ->
// DatalinkToPhysical() going down, DatalinkToTransport() going up. Each pass
// takes 10 ticks; the layer keeps no state per frame and does no recovery:
// a damaged frame is dropped here and TCP finds out by itself.
#include "dlc_layer.h"

#include "alloc.h"
#include "comptypes.h"
#include "display.h"
#include "log.h"
#include "pdu.h"

#include <cstring>

namespace layersim {

static_assert(is_component_record<DLCConnectiont>());

static int DatalinkToPhysical(DLCConnectiont *dlc, PDU_TYPE *tpdu)
{
    if (tpdu->type != TRANSPORT_PDU)
        zor_panic("Empty t_pdu\n");
    Component *phy = first_neighbor(dlc, PHY_CLASS);
    if (!phy) {
        dbg_write_once(DBG_FAULT, dlc, "no physical layer attached");
        pdu_free(tpdu);
        return 0;
    }
    // The segment's record becomes the frame: the segment moves up to its
    // place behind the frame's header. A new record from the pool would be
    // one freed thousands of PDUs ago, long out of the cache.
    PDU_TYPE *frame = tpdu;
    D_PDU_TYPE &d = frame->u.d_pdu;
    std::memmove(&d.t_pdu, &tpdu->u.t_pdu, sizeof d.t_pdu);
    d.curr_node = d.t_pdu.tcp_hdr.snode;
    d.next_node = d.t_pdu.tcp_hdr.dnode;
    // The link labels frames by these; stamping them from the segment keeps
    // stale pool contents out of the labels.
    d.seq_number = d.t_pdu.tcp_hdr.pk_seq;
    d.ack_number = d.t_pdu.tcp_hdr.pk_ack;
    d.error = NO;
    d.type = 0;  // information frame
    frame->type = DATALINK_PDU;
    deliver(dlc, phy, layer_pass_ticks, frame);
    return 0;
}

static int DatalinkToTransport(DLCConnectiont *dlc, PDU_TYPE *frame)
{
    if (frame->type != DATALINK_PDU)
        zor_panic("Empty d_pdu\n");
    if (frame->u.d_pdu.error == NO) {
        Component *tcp = first_neighbor(dlc, TCP_CLASS);
        if (!tcp) {
            dbg_write_once(DBG_FAULT, dlc, "no TCP attached");
        } else {
            // The frame's record becomes the segment, as on the way down.
            PDU_TYPE *tpdu = frame;
            std::memmove(&tpdu->u.t_pdu, &frame->u.d_pdu.t_pdu, sizeof tpdu->u.t_pdu);
            tpdu->type = TRANSPORT_PDU;
            deliver(dlc, tcp, layer_pass_ticks, tpdu);
            return 0;
        }
    } else {
        dlc->cn_frames_discarded++;
        display().frame_discarded(dlc, frame);
    }
    pdu_free(frame);
    return 0;
}

int dlc_layer_receive(DLCConnectiont *dlc, Component *src, PDU_TYPE *pdu)
{
    if (src && src->co_class == TCP_CLASS)
        return DatalinkToPhysical(dlc, pdu);
    if (src && src->co_class == PHY_CLASS)
        return DatalinkToTransport(dlc, pdu);
    pdu_free(pdu);  // from no legal neighbor: nowhere to go
    return 0;
}

DLCConnectiont *dlc_create(const char *name)
{
    auto *dlc = comp_create<DLCConnectiont>(name, DLC_CLASS, dlc_layer_action);
    dlc->cn_Name = name_param(dlc);
    return dlc;
}

list *dlc_hops(Component *dlc, Component *prev)
{
    short from = prev ? prev->co_class : -1;
    return neighbors_where(dlc, [&](Component *n) {
        return (from == TCP_CLASS && n != prev) || (from == PHY_CLASS && n->co_class == TCP_CLASS);
    });
}

caddr_t dlc_layer_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg)
{
    const Component_type &t = component_types[DLC_LAYER_TYPE];
    trace_event(t, cn, type);
    auto *dlc = static_cast<DLCConnectiont *>(cn);
    switch (type) {
    case EV_RESET:
        dlc->iq_length = 0;
        dlc->iq_limit = 1;
        dlc->cn_frames_discarded = 0;
        return as_result(dlc);
    case EV_RECEIVE:
        dlc_layer_receive(dlc, src, pdu);
        return as_result(dlc);
    default:
        return manage_component(t, src, cn, type, arg);
    }
}

} // namespace layersim
