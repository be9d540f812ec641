// Protocol data units: one record for every layer, the layer views overlaid
// in a union, and the pool they all come from.
//
// A PDU belongs to whoever holds it: the sender gives it up when it schedules
// the EV_RECEIVE that carries it, and the receiver forwards it or frees it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace layersim {

enum boolean : std::int32_t { NO = 0, YES = 1 };
enum datatypes { DATA = 0, ERR = 1 };

// Display colours; also the colour-slot numbers of the front end.
enum : std::int32_t {
    BOMB_COLOR = 0,
    APP_COLOR = 1,
    TCP_COLOR = 2,
    DLC_COLOR = 3,
    PHY_COLOR = 4,
    LINK_COLOR = 5,
    SENDING_COLOR = 6,
    ACK_COLOR = 7,
    RETRANS_COLOR = 8,
};

// Values of PDU_TYPE::type: which view is live.
enum : std::int32_t { APP_PDU = 0, TRANSPORT_PDU = 1, DATALINK_PDU = 2 };

constexpr int app_data_size = 512;

struct A_PDU_TYPE {
    std::int32_t snode;
    std::int32_t dnode;
    std::int32_t len;
    char data[app_data_size];
};

struct TCP_HEADER_TYPE {
    std::int32_t snode;
    std::int32_t dnode;
    std::int32_t pk_seq;
    std::int32_t pk_ack;
    char pk_flags;
    // Routers forwarded the frame this many times; it lives in what was the
    // flags' padding, so that no other field moves.
    std::uint8_t pk_hops;
    std::int32_t pk_win;
    std::int32_t pk_checksum;
    std::int32_t pk_urp;
    std::int32_t pk_len;
};

struct T_PDU_TYPE {
    TCP_HEADER_TYPE tcp_hdr;
    A_PDU_TYPE a_pdu;
};

struct D_PDU_TYPE {
    std::int32_t curr_node;   // source node
    std::int32_t next_node;   // destination node; the physical layer routes by it
    std::int32_t type;        // 0 information, 1 acknowledgement, 2 negative ack
    std::int32_t seq_number;
    std::int32_t ack_number;
    T_PDU_TYPE t_pdu;
    boolean error;            // damaged by a link
};

struct PH_PDU_TYPE {
    std::int32_t type;
    D_PDU_TYPE d_pdu;
};

struct PDU_TYPE {
    union {
        A_PDU_TYPE a_pdu;
        T_PDU_TYPE t_pdu;
        D_PDU_TYPE d_pdu;
        PH_PDU_TYPE ph_pdu;
    } u;
    std::int32_t type;
    std::int32_t color;
};

// First call creates the pool; later calls take every record back (all PDUs
// in use become invalid). Always 1.
int pdu_init();
// A reused record keeps its old contents; callers set every field they rely on.
PDU_TYPE *pdu_alloc();
void pdu_free(PDU_TYPE *pdu);  // null is ignored
// Records in the pool's free list.
int pdu_free_count();
// Records taken and not yet returned (for tests and tools: a run that
// returns every PDU it takes leaves this unchanged, however far the pool
// grew meanwhile).
int pdu_in_use_count();

} // namespace layersim

namespace layersim {
// The record layouts are part of the model (the pool's strides follow from them).
static_assert(sizeof(TCP_HEADER_TYPE) == 36);
static_assert(offsetof(TCP_HEADER_TYPE, pk_win) == 20);
static_assert(sizeof(T_PDU_TYPE) == 560);
static_assert(sizeof(D_PDU_TYPE) == 584);
static_assert(sizeof(PDU_TYPE) == 596);
} // namespace layersim
