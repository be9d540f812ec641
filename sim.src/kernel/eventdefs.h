// Event codes. The top byte groups them: 0x01 data handed between
// components, 0x02 self-timed sending, 0x04 management (mostly direct calls
// of the action routine rather than queued events).
#pragma once

#include <cstdint>

namespace layersim {

using Evtype = std::int32_t;

constexpr Evtype EV_RECEIVE = 0x1000001;
constexpr Evtype EV_APP_READY = 0x1000002;
constexpr Evtype EV_APP_BUSY = 0x1000003;
constexpr Evtype EV_OPEN = 0x1000011;
constexpr Evtype EV_SEND = 0x2000001;
constexpr Evtype EV_ACK_DUE = 0x2000002;  // the TCP's delayed-ack timer
constexpr Evtype EV_RESET = 0x4000001;
constexpr Evtype EV_CREATE = 0x4000002;
constexpr Evtype EV_DELETE = 0x4000003;
constexpr Evtype EV_NEIGHBOR = 0x4000004;
constexpr Evtype EV_UNNEIGHBOR = 0x4000005;
constexpr Evtype EV_HOPS = 0x4000006;
constexpr Evtype EV_START = 0x4000007;
constexpr Evtype EV_ROUTE = 0x4000008;
constexpr Evtype EV_UPDATE_ROUTES = 0x4000009;

} // namespace layersim
