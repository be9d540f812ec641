// Diagnostics: everything the simulator writes to standard output (the
// trace) and standard error (masked diagnostics), and the parameter log, a
// text file into which components write the values of selected parameters
// over simulated time. Apart from the scheduler's own debugging switch, no
// other unit writes to either stream during a headless run.
#pragma once

#include "types.h"

#include <cstdarg>
#include <string>

namespace layersim {

struct Component;
struct Param;

// The trace on standard output.
//
// Levelled lines are written when M.debugLevel is at least their level;
// the default level 3 shows the first two.
enum Verbosity : int {
    V_WORLD_DISPLAY = -1,  // bad values in a world file's graph lines
    V_NOTICE = 3,          // front-end notices, such as a full animated link
    V_TRANSFER = 10,       // picture transfer detail
    V_EVENT = 30,          // one line per event at each component, TCP notices
};
void trace_at(Verbosity level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Unconditional text: the TCP's trace lines, the reader's messages, the load
// and stop lines.
void trace_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trace_vtext(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));
// Buffers standard output in large blocks unless it is a terminal; called
// before anything is written to it. Whatever writes to standard error
// calls flush_trace() first.
void start_trace_output();
// For a headless run: a second thread formats and writes the trace when
// standard output is not a terminal and there is more than one processor
// (true then). For the rest of the process.
bool start_trace_thread();
// Switches every trace line off (or on again); the run itself is unchanged.
void trace_enable(bool on);
// Writes out what the trace holds; false once any write of the trace or
// the parameter log has failed (reported once on standard error: "layersim:
// cannot write the trace: <reason>"). A run stops at its next batch then.
bool flush_trace();
bool output_lost();
// Reports, once, that what (the trace, the capture, ...) could not be
// written, with errno's reason; the run stops at its next batch.
void output_failed(const char *what);

// A line on standard error that is rewritten in place (a terminal's
// progress line) and taken away before anything else is written there.
void progress_show(const char *text);
void progress_clear();

// Masked diagnostics on standard error.
constexpr int DBG_INFO = 1;   // informative
constexpr int DBG_FAULT = 2;  // refusals and failures; the default mask

// Sets the bit mask of the levels dbg_write shows; gives the previous mask.
int dbg_set_level(int level);

// When level shares a bit with the mask, writes one line to standard error:
// the component's name and a blank (when c is given), the clock and a blank,
// the message, a line break; then flushes. Always 0.
int dbg_write(int level, const Component *c, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Someone who wants the faults as well: while a tap is installed, every
// DBG_FAULT message is handed to it (component, the message alone), whether
// or not the mask lets it onto standard error. The world reader installs
// one while it reads, so that a viewer can list what went wrong.
using Fault_tap = void (*)(const Component *c, const char *text, void *data);
// Installs a tap (null: none); gives the previous one and its data.
Fault_tap set_fault_tap(Fault_tap tap, void *data, void **previous_data);

// What printf would write for the format and arguments, as a string.
std::string format_text(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));

// dbg_write, but each component (or none) reports each distinct text once
// until dbg_forget_reported(); used for faults that would otherwise repeat
// for every frame of a run.
int dbg_write_once(int level, const Component *c, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void dbg_forget_reported();

// Directory of the log file (empty or null: the current one). Only the
// pointer is kept; it takes effect only before the file is opened.
void log_param_set_path(const char *path);

// Puts p under logging: opens the log file if needed ("sim_log.<pid>", with
// "a" appended while the name is taken; never an existing file), gives p a
// log number and writes its header line once. 1, or 0 when no file could be
// created.
int log_param_create(Component *c, Param *p);

// Marks p as reported and, when it is logged and numbered, writes a record
// of its current value: the characters written, 0 when it is not logged.
int log_param(Component *c, Param *p);

// log_param, for a change that happened at when (not after the clock) and
// that its component learns of only now: a link's queue shrinks as frames
// leave the line, which takes no event. Each parameter's records stay in
// time order; records of different parameters may not.
int log_param_at(Component *c, Param *p, tick_t when);

void log_param_close(Param *p);
// Opens the log file at once rather than with the first logged parameter,
// so that a directory that cannot take it is found before a run: the
// file's name, or empty (errno says why).
std::string log_param_open();
// Writes out what the log file holds; false once a write of it (or of the
// trace) has failed.
bool log_param_flush();
int log_toggle_packet_logging();

} // namespace layersim
