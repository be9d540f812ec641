// Component parameters: every setting and measured value of a component is a
// labelled value with routines that show it as text, give it as a number, or
// read it from text.
//
// Text routines return a buffer of their own that the next call of the same
// routine overwrites; a caller that needs the text later copies it.
#pragma once

#include "types.h"

#include <cstddef>

namespace layersim {

struct Component;
struct Param;

using PFD = double (*)(Component *c, Param *p);
using PFP1 = char *(*)(Component *c, Param *p);
using PFI = int (*)(Param *p, const char *text, Component *c);  // 1 taken, 0 refused

// Flag bits of p_flags.
constexpr int PARAM_SETTABLE = 0x10;  // "param" lines of the world file fill it
constexpr int PARAM_LOGGED = 0x40;    // log_param writes a record (with a log number)
constexpr int PARAM_REPORTED = 0x04;  // set by every log_param

// The flag words the components give their parameters. Their other bits
// (0x02, 0x08, 0x20) only tell a viewer how to show a parameter; nothing
// in the simulator tests them.
constexpr int FLAGS_SETTING = 0x12;       // filled by the world file's "param" lines
constexpr int FLAGS_KEY_SETTING = 0x32;   // the name, and the settings shown with it
constexpr int FLAGS_MEASURED = 0x2a;      // a value the component measures
constexpr int FLAGS_PEER_SETTING = 0x22;  // takes input, but no "param" line fills it

// Display kinds (p_display_type).
constexpr int DISPLAY_SETTING = 0;
constexpr int DISPLAY_MEASURED = 4;

constexpr std::size_t param_name_size = 40;

struct Param {
    Param *p_next;  // the component's parameter queue is chained through it
    Param *p_prev;  // not set
    char p_name[param_name_size];
    PFD p_calc_val;
    PFP1 p_make_text;
    PFP1 p_make_short_text;
    PFI p_input;  // null for values that are only measured
    std::int32_t p_display_type;
    std::int32_t p_flags;
    std::int32_t p_log;  // log number; 0 when not logged
    std::int32_t p_line;  // the world file's line that gave the value; 0: none
    double p_scale;
    struct {  // separate slots; each kind of parameter uses one
        std::int32_t i;
        double d;
        caddr_t p;
        struct {
            caddr_t p;
            std::int32_t i;
        } pi;
    } u;
};
using PARAM = Param;

// Creates a parameter (name cut to 39 characters) at the tail of c's
// parameter queue; its log number and value slots start at 0.
Param *param_init(Component *c, const char *name, PFD calc, PFP1 make_text,
                  PFP1 make_short_text, PFI input, int display_type, int flags, double scale);

// The parameters most components are made of: an int or double setting
// (display kind 0, read by param_input_int or param_input_double, value
// routine calc), and an int or double the component measures (display kind
// 4, flags FLAGS_MEASURED, no input). Each starts at value.
Param *int_setting(Component *c, const char *name, int flags, int value);
Param *double_setting(Component *c, const char *name, int flags, double value, PFD calc = nullptr);
Param *int_measured(Component *c, const char *name, int value);
Param *double_measured(Component *c, const char *name, double value);

// The component's name.
char *make_name_text(Component *c, Param *p);
char *make_short_name_text(Component *c, Param *p);
int param_input_name(Param *p, const char *text, Component *c);  // cut to 39 characters

// Integer, in u.i.
double int_calc(Component *c, Param *p);
char *make_int_text(Component *c, Param *p);
char *make_short_int_text(Component *c, Param *p);
int param_input_int(Param *p, const char *text, Component *c);

// Double, in u.d.
double double_calc(Component *c, Param *p);
char *make_double_text(Component *c, Param *p);
char *make_short_double_text(Component *c, Param *p);
int param_input_double(Param *p, const char *text, Component *c);

// Truth value, in u.i.
double bool_calc(Component *c, Param *p);
char *make_bool_text(Component *c, Param *p);
char *make_short_bool_text(Component *c, Param *p);
int param_input_bool(Param *p, const char *text, Component *c);

// Text, in u.p (owned by the parameter).
char *make_string_text(Component *c, Param *p);
char *make_short_string_text(Component *c, Param *p);
int param_input_string(Param *p, const char *text, Component *c);

// Colour, in u.i.
double color_calc(Component *c, Param *p);

// Packet queue and queue, u.p pointing at a queue: shown by its length.
double pktq_calc(Component *c, Param *p);
char *pktq_text(Component *c, Param *p);
char *pktq_short_text(Component *c, Param *p);
double q_calc(Component *c, Param *p);
char *q_text(Component *c, Param *p);
char *q_short_text(Component *c, Param *p);

// Enumeration: u.i indexes a list of n texts. A component wraps these into
// routines of the usual signatures for each enumeration it shows.
char *make_enum_text_helper(Component *c, Param *p, const char *const *texts, int n);
char *make_short_enum_text_helper(Component *c, Param *p, const char *const *texts, int n);
int param_input_enum_helper(Param *p, const char *text, Component *c, const char *const *texts,
                            int n);

// The label alone.
char *make_text(Component *c, Param *p);

// A refusal of p's value, on standard error (DBG_FAULT): the component's
// name and the clock, p's label, then the text of format, which follows
// the label (" = 7 is not usable, using 5"). A value from a line of the
// world file names that line first, as the reader's messages do:
// "tcp1 0 Line 24: Max segment size (octets) = 100000 is not usable, using 512".
int param_fault(const Component *c, const Param *p, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace layersim
