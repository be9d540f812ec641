// What the bridge's units (tolm_*.cpp) share among themselves: the script
// commands that tolm_commands registers, and the calls by which the run,
// the viewer and the pictures follow a load, a start and an unload. Not for
// the rest of the program, which uses tolm.h.
#pragma once

#include "tolm.h"

#include <tcl.h>
#include <tk.h>

namespace layersim {

// The script commands, registered by Tolm_Init (tolm_commands).
//   the run (tolm_run)
Tcl_CmdProc Tolm_RunCmd, Tolm_StepCmd, Tolm_PauseCmd, Tolm_ResumeCmd, Tolm_StopTimeCmd,
    Tolm_Delay, Tolm_Rate, Tolm_Speed;
//   the canvas, its zoom and the colour slots (tolm_viewer)
Tcl_CmdProc Tolm_Init2, Tolm_Zoom;
//   messages and pictures (tolm_pictures)
Tcl_CmdProc Tolm_Send, Tolm_SendBulk, Tolm_GetImg, Tolm_ClrImg;

// A command's answer: the text as the interpreter's result, and the code.
inline int answer(Tcl_Interp *interp, const char *text, int code = TCL_OK)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
    return code;
}

inline int no_network(Tcl_Interp *interp)
{
    return answer(interp, "No network loaded", TCL_ERROR);
}

// The window at a path, or null with Tk's message as the result.
inline Tk_Window window_named(Tcl_Interp *interp, const char *path)
{
    Tk_Window main_window = Tk_MainWindow(interp);
    return main_window ? Tk_NameToWindow(interp, path, main_window) : nullptr;
}

// tolm_commands: whether tolm_load has given the front end a network to run.
bool have_network();

// tolm_run: the ticks and the state of the run.
void reset_run_control();  // a new interpreter's: default delay, normal speed, no tick
void arm_tick();           // a tick unless one is pending already
void start_run();          // from the start: the components reset, a tick armed
void end_run();            // the pending tick and events dropped, the run flags down
// Before the user hands an application something: starts the run if none
// is going; false, with the error as the result, when the network is held
// at its stop time and what is handed over would never be sent.
bool run_for_sending(Tcl_Interp *interp);
bool sending_at_rate();  // tolm_rate's setting
tick_t shown_time();     // the clock as tolm_time gives it: at most the stop time once held

// tolm_viewer: what the viewer keeps about the loaded network's frames.
void make_queue_bars();    // for the network just loaded
void update_queue_bars();  // once per tick
void clear_resend_watch();  // the connections start again
void forget_shown_frames();  // the network goes: bars, frames under way, bytes seen

// tolm_pictures: the received pictures and the transfers.
void start_pictures();   // a new interpreter: no node holds a copy yet
void forget_pictures();  // the network goes, and its pictures with it

} // namespace layersim
