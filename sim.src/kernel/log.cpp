// Everything written to standard output and standard error: the trace
// (through trace_format's formatter, or the writer thread), dbg_write's
// diagnostics, the progress line, and the parameter log.
#include "log.h"

#include "component.h"
#include "clock.h"
#include "param.h"
#include "sim.h"
#include "trace_format.h"
#include "trace_writer.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <utility>
#include <string>
#include <unistd.h>

namespace layersim {

static int dbg_level;
static const char *log_param_path = "";
static FILE *log_fp;  // open for the rest of the process; flushed at exit
static int num;       // last log number given

// The first failed write ends the run: it is reported once, and the run
// loops stop at their next batch with a failure status.
static const char *lost_output;  // what could not be written, or null

static bool progress_shown;

void progress_show(const char *text)
{
    std::fprintf(stderr, "\r%s\033[K", text);
    std::fflush(stderr);
    progress_shown = true;
}

void progress_clear()
{
    if (!progress_shown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progress_shown = false;
}

void output_failed(const char *what)
{
    if (lost_output)
        return;
    int e = errno;
    progress_clear();
    lost_output = what;
    std::fflush(stdout);  // what could still be written comes first
    drain_trace_writer();
    std::fprintf(stderr, "layersim: cannot write the %s: %s\n", what, std::strerror(e));
    std::fflush(stderr);
}

bool output_lost()
{
    return lost_output != nullptr;
}

// Off for runs that want only results: nothing is formatted or written.
static bool trace_on = true;

void trace_enable(bool on)
{
    trace_on = on;
}

static bool lines_deferred;  // trace lines go to the writer thread unformatted

bool start_trace_thread()
{
    lines_deferred = start_trace_writer(render_entries);
    return lines_deferred;
}

static void vtrace(const char *format, va_list ap)
{
    if (lines_deferred) {
        if (const CompiledFormat *c = plain_format(format)) {
            // Text that standard output holds (printf's lines) comes first.
            FILE *out = stdout;
            if (out->_IO_write_ptr != out->_IO_write_base)
                std::fflush(out);
            va_list args;
            va_copy(args, ap);
            int error = 0;
            bool deferred = defer_line(*c, &args, &error);
            va_end(args);
            if (error) {
                errno = error;
                output_failed("trace");
            }
            if (deferred)
                return;
        }
    }
    // A fully buffered stdout with room for any plain line takes the line
    // straight into its buffer, as putc_unlocked() would, instead of
    // through a copy; it is flushed as usual when it fills.
    // (A line-buffered stdout keeps its write end at the buffer's start,
    // so that every character goes through the C library: the difference
    // is then not positive.)
    FILE *out = stdout;
    if (out->_IO_write_end - out->_IO_write_ptr >= std::ptrdiff_t(plain_line_max)) {
        va_list plain;
        va_copy(plain, ap);
        int n = format_line(out->_IO_write_ptr, plain_line_max, format, &plain);
        va_end(plain);
        if (n >= 0) {
            out->_IO_write_ptr += n;
            return;
        }
    }
    char line[plain_line_max];
    va_list plain;
    va_copy(plain, ap);
    int n = format_line(line, sizeof line, format, &plain);
    va_end(plain);
    bool written;
    if (n >= 0) {
        // One thread writes the trace: stdio's lock is not needed.
        written = fwrite_unlocked(line, 1, std::size_t(n), out) == std::size_t(n);
    } else {
        va_list general;
        va_copy(general, ap);
        written = std::vprintf(format, general) >= 0;
        va_end(general);
    }
    if (!written)
        output_failed("trace");
}

bool flush_trace()
{
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (int e = drain_trace_writer()) {
        errno = e;  // the writer's reason, not what the C library made of it
        failed = true;
    }
    if (failed)
        output_failed("trace");
    return !output_lost();
}

void trace_at(Verbosity level, const char *format, ...)
{
    if (M.debugLevel < level || !trace_on)
        return;
    va_list ap;
    va_start(ap, format);
    vtrace(format, ap);
    va_end(ap);
}

void trace_text(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    trace_vtext(format, ap);
    va_end(ap);
}

void trace_vtext(const char *format, va_list ap)
{
    if (trace_on)
        vtrace(format, ap);
}

void start_trace_output()
{
    // A person at a terminal sees each line as it comes (the C library's
    // line buffering); anywhere else the trace goes out in large blocks,
    // which is most of the cost of a run otherwise. Standard error is
    // written only after flush_trace(), so the order across the two
    // streams is what flushing every line would give.
    static char buffer[1 << 20];
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

int dbg_set_level(int level)
{
    int previous = dbg_level;
    dbg_level = level;
    return previous;
}

static Fault_tap fault_tap;
static void *fault_tap_data;

Fault_tap set_fault_tap(Fault_tap tap, void *data, void **previous_data)
{
    Fault_tap previous = fault_tap;
    if (previous_data)
        *previous_data = fault_tap_data;
    fault_tap = tap;
    fault_tap_data = data;
    return previous;
}

std::string format_text(const char *format, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string text(std::size_t(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, ap);
    return text;
}

int dbg_write(int level, const Component *c, const char *format, ...)
{
    if (fault_tap && (level & DBG_FAULT)) {
        va_list ap;
        va_start(ap, format);
        std::string text = format_text(format, ap);
        va_end(ap);
        fault_tap(c, text.c_str(), fault_tap_data);
    }
    if (!(level & dbg_level))
        return 0;
    flush_trace();
    progress_clear();
    if (c)
        std::fprintf(stderr, "%s ", c->co_name);
    std::fprintf(stderr, "%lu ", event_standard_time);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return 0;
}

static std::set<std::pair<const Component *, std::string>> reported;

int dbg_write_once(int level, const Component *c, const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (!reported.emplace(c, text).second)
        return 0;
    return dbg_write(level, c, "%s", text);
}

void dbg_forget_reported()
{
    reported.clear();
}

void log_param_set_path(const char *path)
{
    log_param_path = path ? path : "";
}

// Creates the log file under the first free name. Each name is created
// exclusively, so an existing file is never opened or truncated and a link
// planted under the name is never followed; a name that is taken, even
// between the look and the creation, moves the search on to the next one.
static std::string log_file_name;

static bool open_log_file()
{
    std::string dir = *log_param_path ? log_param_path : ".";
    std::string prefix = *log_param_path ? std::string(log_param_path) + "/" : "";
    std::string base = "sim_log." + std::to_string(getpid());
    long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (name_max <= 0)
        name_max = NAME_MAX;
    for (; long(base.size()) <= name_max; base += 'a') {
        std::string name = prefix + base;
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0 && !(log_fp = fdopen(fd, "w")))
            close(fd);
        if (!log_fp)
            break;
        dbg_write(DBG_INFO, nullptr, "log_param_create: opened log file '%s'", name.c_str());
        log_file_name = name;
        return true;
    }
    int e = errno;
    dbg_write(DBG_FAULT, nullptr, "log_param_create: Couldn't open file '%s' for writing",
              (prefix + base).c_str());
    errno = e;
    return false;
}

std::string log_param_open()
{
    if (!log_fp && !open_log_file())
        return "";
    return log_file_name;
}

bool log_param_flush()
{
    if (log_fp && (std::fflush(log_fp) != 0 || std::ferror(log_fp)))
        output_failed("parameter log");
    return !output_lost();
}

int log_param_create(Component *c, Param *p)
{
    if (!log_fp && !open_log_file())
        return 0;
    if (p->p_log == 0) {
        p->p_log = ++num;
        std::fprintf(log_fp, "# %d '%s' '%s'\n", p->p_log, c->co_name, p->p_name);
    }
    dbg_write(DBG_INFO, nullptr,
              "log_param_create: started logging parameter '%s' from component '%s', number %d",
              p->p_name, c->co_name, p->p_log);
    return 1;
}

int log_param(Component *c, Param *p)
{
    return log_param_at(c, p, event_standard_time);
}

int log_param_at(Component *c, Param *p, tick_t when)
{
    p->p_flags |= PARAM_REPORTED;
    if (!(p->p_flags & PARAM_LOGGED))
        return 0;
    if (p->p_log == 0 || !log_fp)
        return 1;
    // "number time value": built by hand, as fprintf would cost several
    // times the record's other work.
    // An int has at most 11 characters, the clock 20; each field's end
    // leaves room for the blank after it.
    char head[64];
    char *end = std::to_chars(head, head + 24, p->p_log).ptr;
    *end++ = ' ';
    end = std::to_chars(end, head + 60, when).ptr;
    *end++ = ' ';
    const char *value = p->p_make_short_text(c, p);
    const std::size_t head_size = std::size_t(end - head), value_size = std::strlen(value);
    if (std::fwrite(head, 1, head_size, log_fp) != head_size ||
        std::fwrite(value, 1, value_size, log_fp) != value_size || std::fputc('\n', log_fp) == EOF) {
        output_failed("parameter log");
        return -1;
    }
    return int(head_size + value_size + 1);
}

} // namespace layersim
