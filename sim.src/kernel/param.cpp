// Component parameters: creation and the ready-made routines for the usual
// kinds of value.
#include "param.h"

#include "component.h"
#include "log.h"
#include "q.h"
#include "alloc.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace layersim {

// Large enough for the longest text any routine makes: 511 characters of a
// text value between quotes (a label, ": " and 469 characters is shorter).
constexpr std::size_t text_buffer_size = 520;

// Formats into a routine's own buffer, which that routine's next call
// overwrites.
__attribute__((format(printf, 2, 3))) static char *text_into(char *buffer, const char *format,
                                                             ...)
{
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, text_buffer_size, format, ap);
    va_end(ap);
    return buffer;
}

static void copy_name(char *dst, const char *src, std::size_t size)
{
    std::snprintf(dst, size, "%s", src);
}

Param *param_init(Component *c, const char *name, PFD calc, PFP1 make_text,
                  PFP1 make_short_text, PFI input, int display_type, int flags, double scale)
{
    Param *p = sim_new_zeroed<Param>();
    copy_name(p->p_name, name, sizeof p->p_name);
    p->p_calc_val = calc;
    p->p_make_text = make_text;
    p->p_make_short_text = make_short_text;
    p->p_input = input;
    p->p_display_type = display_type;
    p->p_flags = flags;
    p->p_scale = scale;
    qe_append(c->co_params, p);
    return p;
}

Param *int_setting(Component *c, const char *name, int flags, int value)
{
    Param *p = param_init(c, name, nullptr, make_int_text, make_short_int_text, param_input_int,
                          DISPLAY_SETTING, flags, 0.0);
    p->u.i = value;
    return p;
}

Param *double_setting(Component *c, const char *name, int flags, double value, PFD calc)
{
    Param *p = param_init(c, name, calc, make_double_text, make_short_double_text,
                          param_input_double, DISPLAY_SETTING, flags, 0.0);
    p->u.d = value;
    return p;
}

Param *int_measured(Component *c, const char *name, int value)
{
    Param *p = param_init(c, name, int_calc, make_int_text, make_short_int_text, nullptr,
                          DISPLAY_MEASURED, FLAGS_MEASURED, 0.0);
    p->u.i = value;
    return p;
}

Param *double_measured(Component *c, const char *name, double value)
{
    Param *p = param_init(c, name, double_calc, make_double_text, make_short_double_text, nullptr,
                          DISPLAY_MEASURED, FLAGS_MEASURED, 0.0);
    p->u.d = value;
    return p;
}

static const char *skip_blanks(const char *text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        text++;
    return text;
}

// Whether a text starts with a non-zero whole number; a number too large
// for any type is not zero either.
static bool leading_nonzero(const char *text)
{
    return std::strtoll(text, nullptr, 10) != 0;
}

// The value word as written, for a diagnostic: up to the first blank.
static int word_length(const char *text)
{
    int n = 0;
    while (text[n] && !std::isspace(static_cast<unsigned char>(text[n])))
        n++;
    return n;
}

int param_fault(const Component *c, const Param *p, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = format_text(format, ap);
    va_end(ap);
    if (p->p_line > 0)
        return dbg_write(DBG_FAULT, c, "Line %d: %s%s", p->p_line, p->p_name, text.c_str());
    return dbg_write(DBG_FAULT, c, "%s%s", p->p_name, text.c_str());
}

// A value that cannot be taken leaves the parameter as it was, and says so
// with the text as written.
static int refuse(Component *c, Param *p, const char *text, const char *why, const char *kept)
{
    param_fault(c, p, " = %.*s %s, keeping %s", word_length(text), text, why, kept);
    return 0;
}

// A value read only in part ("1ms", "1%", "5.5" for a whole number) keeps
// what was read, as worlds may rely on it, and says so.
static void read_in_part(Component *c, Param *p, const char *text, const char *end,
                         const char *value)
{
    if (*end && !std::isspace(static_cast<unsigned char>(*end)))
        param_fault(c, p, " = %.*s: only %s was read", word_length(text), text, value);
}

char *make_name_text(Component *c, Param *)
{
    return c->co_name;
}

char *make_short_name_text(Component *c, Param *)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "'%s'", c->co_name);
}

// A bare "param" line keeps the name, as it keeps every other value. A
// name that is a plain number is most likely a value written where the
// name line was forgotten, which shifts every value after it: asked about.
int param_input_name(Param *p, const char *text, Component *c)
{
    text = skip_blanks(text);
    if (!*text)
        return 0;
    char *end;
    std::strtod(text, &end);
    bool numeral = std::strspn(text, "0123456789.eE+-") == std::strlen(text) &&
                   std::strpbrk(text, "0123456789");
    if (end != text && *skip_blanks(end) == '\0' && numeral)
        param_fault(c, p,
                    " = %s is a number: is the line with the component's name missing? (the "
                    "values after it then set the parameters after theirs)",
                    text);
    copy_name(c->co_name, text, sizeof c->co_name);
    component_renamed();
    return 1;
}

double int_calc(Component *, Param *p)
{
    return p->u.i;
}

char *make_int_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "%s: %d", p->p_name, p->u.i);
}

char *make_short_int_text(Component *, Param *p)
{
    // The parameter log writes one of these per record.
    static char buffer[text_buffer_size];
    *std::to_chars(buffer, buffer + sizeof buffer - 1, p->u.i).ptr = '\0';
    return buffer;
}

// The leading whole number of the text; the rest of the word is ignored.
int param_input_int(Param *p, const char *text, Component *c)
{
    text = skip_blanks(text);
    if (!*text)
        return 0;  // no value given: the parameter keeps its own
    errno = 0;
    char *end;
    long long v = std::strtoll(text, &end, 10);
    bool number = end != text && (std::isdigit(static_cast<unsigned char>(*text)) || *text == '-');
    if (!number || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return refuse(c, p, text, number ? "is out of range" : "is not a number",
                      make_short_int_text(c, p));
    p->u.i = int(v);
    read_in_part(c, p, text, end, make_short_int_text(c, p));
    return 1;
}

double double_calc(Component *, Param *p)
{
    return p->u.d;
}

char *make_double_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "%s: %g", p->p_name, p->u.d);
}

char *make_short_double_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "%g", p->u.d);
}

// The leading number of the text; the rest of the word is ignored. Only
// a text that starts with a digit, "-" or "." is read, and an infinity
// written out alone ("inf", "infinity"): "-nan", "-inf" and "inf" are
// values, judged by the component that uses them, so that either infinity
// is refused in the same words.
int param_input_double(Param *p, const char *text, Component *c)
{
    text = skip_blanks(text);
    if (!*text)
        return 0;  // no value given: the parameter keeps its own
    errno = 0;
    char *end;
    double v = std::strtod(text, &end);
    bool number = end != text && (std::isdigit(static_cast<unsigned char>(*text)) ||
                                  *text == '-' || *text == '.' ||
                                  (std::isinf(v) && end - text == word_length(text)));
    if (!number || (errno == ERANGE && std::isinf(v)))
        return refuse(c, p, text, number ? "is out of range" : "is not a number",
                      make_short_double_text(c, p));
    p->u.d = v;
    read_in_part(c, p, text, end, make_short_double_text(c, p));
    return 1;
}

double bool_calc(Component *, Param *p)
{
    return p->u.i ? 1.0 : 0.0;
}

char *make_bool_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "%s : %s", p->p_name, p->u.i ? "TRUE" : "FALSE");
}

char *make_short_bool_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "%s", p->u.i ? "TRUE" : "FALSE");
}

int param_input_bool(Param *p, const char *text, Component *)
{
    text = skip_blanks(text);
    char *upper = static_cast<char *>(sim_malloc(std::strlen(text) + 1));
    std::strcpy(upper, text);
    ucase(upper);
    p->u.i = std::strcmp(upper, "TRUE") == 0 || leading_nonzero(upper) ||
             std::strcmp(upper, "T") == 0;
    std::free(upper);
    return 1;
}

char *make_string_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "%s: %.*s", p->p_name, 469, p->u.p ? p->u.p : "");
}

char *make_short_string_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "'%.*s'", 511, p->u.p ? p->u.p : "");
}

int param_input_string(Param *p, const char *text, Component *)
{
    std::free(p->u.p);
    p->u.p = static_cast<caddr_t>(sim_malloc(std::strlen(text) + 1));
    std::strcpy(p->u.p, text);
    return 1;
}

double color_calc(Component *, Param *p)
{
    return p->u.i;
}

static int queue_length(const Param *p)
{
    return reinterpret_cast<const queue *>(p->u.p)->q_len;
}

double pktq_calc(Component *, Param *p)
{
    return queue_length(p);
}

char *pktq_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "%s has %d pkts", p->p_name, queue_length(p));
}

char *pktq_short_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "%d", queue_length(p));
}

double q_calc(Component *, Param *p)
{
    return queue_length(p);
}

char *q_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "%s length %d", p->p_name, queue_length(p));
}

char *q_short_text(Component *, Param *p)
{
    static char buffer[text_buffer_size];
    return text_into(buffer, "%d", queue_length(p));
}

static bool valid_index(const Param *p, int n)
{
    return p->u.i >= 0 && p->u.i < n;
}

char *make_enum_text_helper(Component *, Param *p, const char *const *texts, int n)
{
    static char buffer[text_buffer_size];
    if (valid_index(p, n))
        return text_into(buffer, "%s: %.99s", p->p_name, texts[p->u.i]);
    return text_into(buffer, "%s: %d (INVALID)", p->p_name, p->u.i);
}

char *make_short_enum_text_helper(Component *, Param *p, const char *const *texts, int n)
{
    static char buffer[text_buffer_size];
    if (valid_index(p, n))
        return text_into(buffer, "%.99s", texts[p->u.i]);
    return text_into(buffer, "%d (INVALID)", p->u.i);
}

int param_input_enum_helper(Param *p, const char *text, Component *, const char *const *texts,
                            int n)
{
    std::size_t len = std::strlen(text);
    for (int i = 0; i < n; i++)
        if (std::strncmp(texts[i], text, len) == 0) {
            p->u.i = i;
            return 1;
        }
    return 0;
}

char *make_text(Component *, Param *p)
{
    return p->p_name;
}

} // namespace layersim
