// The display seam: everything the simulation tells a viewer, and the one
// question it asks. Components, the world file reader and the run loops call
// display(); headless it is a viewer that does nothing, and the graphical
// front end installs its own. Nothing below this seam knows about Tcl, Tk
// or X.
#pragma once

#include "types.h"

namespace layersim {

struct Component;
struct PDU_TYPE;
struct XComponent;

// The graph windows a world file can open.
enum class Graph { node_dialog, space_time, slow_start, seq_number };

class Display {
public:
    virtual ~Display() = default;

    // While a world file is read: an icon for a new component (kind is
    // "app", "tcp", "dlc", "phy", "link" or "router"), a line per neighbor line of
    // the file, a graph window per graph line (node2 only for the
    // space-time diagram), and the end of the network's reading.
    virtual XComponent *icon(Component *, const char * /*kind*/, int /*x*/, int /*y*/)
    {
        return nullptr;
    }
    virtual void neighbor_line(Component *, Component *) {}
    virtual void graph_window(Graph, int /*node1*/, int /*node2*/, int /*x*/, int /*y*/) {}
    virtual void network_loaded() {}

    // While a run goes on: a PDU handed from one component to another that
    // takes delay ticks to arrive, and a frame a link carries towards its
    // far end (error set when a link damaged it), with its sending and
    // arrival times. Through routers a frame crosses several links: its
    // forwardings so far are in its header (pk_hops), and the far end is a
    // router until the last.
    virtual void hand_over(Component *, Component *, tick_t /*delay*/, int /*color*/) {}
    virtual void frame_on_link(const PDU_TYPE *, const Component * /*link*/,
                               const Component * /*far_end*/, tick_t /*sent*/, tick_t /*arrives*/)
    {
    }
    // A link with a bandwidth dropped the frame: its queue was full.
    virtual void frame_dropped(const Component * /*link*/, const PDU_TYPE *, tick_t) {}
    // A frame the link's queue discipline dropped before its queue was full.
    virtual void frame_dropped_early(const Component * /*link*/, const PDU_TYPE *, tick_t) {}
    // A data-link layer dropped a damaged frame.
    virtual void frame_discarded(const Component * /*dlc*/, const PDU_TYPE *) {}
    // A TCP's congestion window; the first sequence number of each segment
    // with data it sends ("sending", or "resending" when it sent those
    // bytes before) and receives ("receiving"), the acknowledgement number
    // of each pure acknowledgement it sends ("acking"), and each
    // acknowledgement of its own data it receives ("ack").
    virtual void congestion_window(int /*node*/, tick_t, unsigned /*cwnd*/) {}
    virtual void sequence_number(int /*node*/, const char * /*kind*/, tick_t, int /*seq*/) {}
    // A TCP entered fast recovery (on) or left it (off: the acknowledgement
    // that ends it, a broken run of duplicates, or a timeout). Only changes
    // are told; a reset starts every connection out of recovery, untold.
    virtual void fast_recovery(int /*node*/, tick_t, bool /*on*/) {}
    // An application's received data; a picture piece that an application
    // has just handed to its TCP, the next one due interval ticks later.
    virtual void message_received(const Component * /*app*/, const char * /*data*/) {}
    virtual void picture_piece_sent(char * /*data*/, tick_t /*interval*/) {}
    // EV_UPDATE_ROUTES reached a component: the animation's own tick for
    // the track from src to dest.
    virtual void update_track(Component * /*src*/, Component * /*dest*/) {}

    // Whether applications send only what the viewer hands them (true) or
    // take their own opportunities at their bit rate (false, headless).
    virtual bool traffic_on_demand() const { return false; }
};

// The installed viewer; the headless one until install_display().
extern Display *installed_display;
inline Display &display()
{
    return *installed_display;
}
// Installs d (null: back to the headless viewer). The caller keeps d alive
// while it is installed.
void install_display(Display *d);

// The component types' icon routines: each asks the viewer for the icon of
// its kind. Headless they give null.
XComponent *icon_app(Component *c, int x, int y);
XComponent *icon_tcp(Component *c, int x, int y);
XComponent *icon_dlc(Component *c, int x, int y);
XComponent *icon_phy(Component *c, int x, int y);
XComponent *icon_link(Component *c, int x, int y);
XComponent *icon_router(Component *c, int x, int y);

} // namespace layersim
