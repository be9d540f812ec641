// The environment record M shared by every subsystem: the run's settings
// and flags, the loaded network, and the front end's handles.
#pragma once

#include "types.h"

#include <cstdint>

// The front end's Tcl, Tk and X types, kept opaque here so that their
// headers and macros stay out of the simulator's own code.
struct Tcl_Interp;
struct Tk_Window_;
struct _XDisplay;
struct _XGC;

namespace layersim {

struct list;

constexpr int color_slots = 10;

struct ENVIRONMENT {
    char *libDir;         // directory of the front-end script
    char *pr_name;        // program name without its directory (headless)
    char *filename;       // world file path
    list *comps;          // the network: components in world-file order
    char snapname[32];    // "sim_snap.<pid>"; no snapshot is ever written
    tick_t stoptime;      // a run ends once the clock has passed it
    std::int32_t delay;   // graphical mode: real-time pause between batches, ms
    std::int16_t delta;   // not used
    int running;
    int paused;
    int single_step;
    int seed;             // 0 at start-up: the current time is taken
    int debugLevel;       // threshold of dprintf
    int doX;              // 1 graphical, 0 headless
    int reverse_video;
    int depth;
    Tcl_Interp *interp;
    Tk_Window_ *tk_canvas;
    unsigned long canvas;  // X window id
    _XDisplay *display;
    _XGC *gc;
    char *bg_name;
    void *bg_color;        // XColor *
    _XGC *gcxor[color_slots];
    _XGC *gccopy[color_slots];
    std::uint32_t colors[color_slots];
};

extern ENVIRONMENT M;

// The route lists collected from the world file's route lines.
extern list *route_table;

} // namespace layersim
