// Shared test fixtures: the simulator's start-up, a recording component of
// any class, segments, and world files written on the fly.
#pragma once

#include "component.h"
#include "event.h"
#include "list.h"
#include "pdu.h"

#include <string>
#include <vector>

namespace layersim::testing_support {

// Start-up as the headless program does it, once per process; every call
// then resets the clock and the queue. The display stays off.
void start_simulator();

struct Arrival {
    tick_t time;
    Component *from;
    PDU_TYPE pdu;  // a copy; the original goes back to the pool
};

// A component of any class that records what it receives and frees it.
struct Recorder : Component {
    std::vector<Arrival> got;
    std::vector<Evtype> events;  // every code its action routine saw
};

Recorder *make_recorder(const char *name, short cls);
void destroy_recorder(Recorder *r);
// Both directions, bypassing the types' neighbor rules.
void join(Component *a, Component *b);

// A transport PDU from node snode to dnode carrying len bytes.
PDU_TYPE *make_segment(int snode, int dnode, int seq, int ack, int len, int color = SENDING_COLOR);

// Two nodes' data-link and physical layers joined by link1, with routes:
// the lower half of a network, for tests that put their own TCPs on top.
extern const char *const lower_layers_world;

// Writes text to a temporary file and reads it as a world file, capturing
// what the reader prints.
struct Loaded {
    list *comps;
    std::string out;
    std::string path;  // where the text was, for the reader's messages
};
Loaded load_world(const std::string &text);
Component *named(const list *comps, const char *name);
// Deletes every component of a loaded world (EV_DELETE) and the list.
void free_world(list *comps);

// Fires batches until the queue is empty.
void run_to_end();

} // namespace layersim::testing_support
