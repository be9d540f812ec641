// Diagnostics (dbg_write) and the parameter log.
#include "log.h"

#include "component.h"
#include "clock.h"
#include "param.h"
#include "sim.h"
#include "trace_writer.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <set>
#include <utility>
#include <vector>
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

// The numbers of the trace are ints and unsigneds, at most ten digits, and
// times (unsigned long), which take ten digits or fewer unless a run is
// longer than 4.29 s.
static char *put_decimal(char *p, std::uint32_t v)
{
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    static constexpr std::uint32_t powers[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    // The digit count from the bit length (1233/4096 is about log10 2),
    // corrected by one comparison; the digits are then written from the
    // last one back, straight into place.
    int bits = 32 - __builtin_clz(v | 1);
    int n = (bits * 1233 >> 12) + 1;
    if (n > 1 && v < powers[n - 1])  // zero has its one digit
        n--;
    char *d = p + n;
    while (v >= 100) {
        unsigned i = (v % 100) * 2;
        v /= 100;
        *--d = pairs[i + 1];
        *--d = pairs[i];
    }
    if (v >= 10) {
        *--d = pairs[v * 2 + 1];
        *--d = pairs[v * 2];
    } else {
        *--d = char('0' + v);
    }
    return p + n;
}

// More than ten digits: those above the last nine first, then the last
// nine, zeros included.
static char *put_decimal64(char *p, std::uint64_t v)
{
    if (v <= 0xFFFFFFFFu)
        return put_decimal(p, std::uint32_t(v));
    p = put_decimal64(p, v / 1000000000);
    auto low = std::uint32_t(v % 1000000000);
    for (int i = 8; i >= 0; i--, low /= 10)
        p[i] = char('0' + low % 10);
    return p + 9;
}

static inline char *put_signed(char *p, int v)
{
    if (v < 0)
        *p++ = '-';
    // The magnitude in unsigned arithmetic, which holds INT_MIN's too.
    return put_decimal(p, v < 0 ? 0u - std::uint32_t(v) : std::uint32_t(v));
}

// The conversion of a plain trace line at pct (its '%'): its letter, with
// %lu as 'U', and its length in the format.
static inline std::pair<char, int> conversion_at(const char *pct)
{
    if (pct[1] == 'l' && pct[2] == 'u')
        return {'U', 3};
    return {pct[1], pct[1] ? 2 : 1};
}

// One conversion of a plain trace line at p, with room up to end: %d, %u,
// %lu (as 'U'), %c, %% and %s. Null for any other conversion, a null string
// or a lack of room.
static inline char *put_conversion(char conv, char *p, char *end, va_list *ap)
{
    if (end - p < 21)  // room for any number
        return nullptr;
    switch (conv) {
    case 'd':
        return put_signed(p, va_arg(*ap, int));
    case 'u':
        return put_decimal(p, va_arg(*ap, unsigned));
    case 'U':
        return put_decimal64(p, va_arg(*ap, unsigned long));
    case 'c':
        *p++ = char(va_arg(*ap, int));
        return p;
    case '%':
        *p++ = '%';
        return p;
    case 's': {
        const char *s = va_arg(*ap, const char *);
        if (!s)
            return nullptr;
        std::size_t len = std::strlen(s);
        if (len > std::size_t(end - p))
            return nullptr;
        std::memcpy(p, s, len);
        return p + len;
    }
    default:
        return nullptr;
    }
}

// printf's output for the conversions the trace lines use: %d, %u, %lu, %s,
// %c and %%, without flags, width or precision. Gives the length written into
// buf, or -1 for any other conversion, a null string or a text longer than
// cap (printf then does the line). The trace is most of what a run writes,
// and printf's general machinery most of the cost of writing it.
static int format_plain(char *buf, std::size_t cap, const char *f, va_list *ap)
{
    char *p = buf, *end = buf + cap;
    for (;;) {
        const char *pct = strchrnul(f, '%');
        std::size_t n = std::size_t(pct - f);
        if (n > std::size_t(end - p))
            return -1;
        std::memcpy(p, f, n);
        p += n;
        if (!*pct)
            return int(p - buf);
        auto [conv, length] = conversion_at(pct);
        f = pct + length;
        if (!(p = put_conversion(conv, p, end, ap)))
            return -1;
    }
}

// The formats of the trace are string literals, a few dozen of them, used
// millions of times: each is taken apart once, into its literal pieces
// (kept in whole 16-byte blocks, so that they are copied a block at a time)
// and the conversion after each. A format is looked up by its address, which
// is safe only where its text cannot change: in the program's read-only
// segments. Any other format, or one that does not fit the table, is taken
// apart on every use as before.
namespace {

struct FormatPiece {
    std::uint32_t at;  // first block of the literal text in the entry's blocks
    std::uint32_t len;
    char conv;         // the conversion after the text; 0 at the end
};

struct CompiledFormat {
    const char *format = nullptr;
    bool plain = false;  // every conversion is one put_conversion() does
    std::vector<FormatPiece> pieces;
    std::vector<char> blocks;
    std::string arguments;  // the conversions that take one, in order
};

constexpr std::size_t block = 16;
constexpr std::size_t format_slots = 512;  // a power of two
constexpr std::size_t format_probes = 8;

struct ReadOnlyImage {
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;

    ReadOnlyImage()
    {
        dl_iterate_phdr(
            [](dl_phdr_info *info, std::size_t, void *data) {
                auto *self = static_cast<ReadOnlyImage *>(data);
                for (int i = 0; i < info->dlpi_phnum; i++) {
                    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                    if (ph.p_type == PT_LOAD && !(ph.p_flags & PF_W)) {
                        std::uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
                        self->ranges.push_back({lo, lo + ph.p_memsz});
                    }
                }
                return 1;  // the program itself comes first; its libraries are not needed
            },
            this);
    }

    bool holds(const char *p) const
    {
        auto a = reinterpret_cast<std::uintptr_t>(p);
        for (const auto &[lo, hi] : ranges)
            if (a >= lo && a < hi)
                return true;
        return false;
    }
};

CompiledFormat compile(const char *f)
{
    CompiledFormat c;
    c.format = f;
    c.plain = true;
    for (;;) {
        const char *pct = strchrnul(f, '%');
        std::size_t n = std::size_t(pct - f);
        FormatPiece piece{std::uint32_t(c.blocks.size() / block), std::uint32_t(n), 0};
        c.blocks.insert(c.blocks.end(), f, pct);
        c.blocks.resize((c.blocks.size() + block - 1) / block * block + block, '\0');
        if (*pct) {
            auto [conv, length] = conversion_at(pct);
            piece.conv = conv;
            if (!conv || !std::strchr("duUc%s", conv))  // strchr finds the terminator too
                c.plain = false;
            f = pct + length;
        }
        c.pieces.push_back(piece);
        if (piece.conv && piece.conv != '%')
            c.arguments += piece.conv;
        if (!*pct || !c.plain)
            break;
    }
    return c;
}

} // namespace

static const CompiledFormat *compiled(const char *format)
{
    static const ReadOnlyImage image;
    static std::vector<CompiledFormat> table(format_slots);
    std::size_t h = (reinterpret_cast<std::uintptr_t>(format) >> 3) * 0x9E3779B97F4A7C15ull;
    for (std::size_t k = 0; k < format_probes; k++) {
        CompiledFormat &slot = table[(h + k) & (format_slots - 1)];
        if (slot.format == format)
            return &slot;
        if (!slot.format) {
            if (!image.holds(format))
                return nullptr;
            slot = compile(format);
            return &slot;
        }
    }
    return nullptr;
}

// Room a piece's literal text takes while it is copied: whole blocks.
static std::size_t literal_room(const FormatPiece &piece)
{
    return (piece.len + block - 1) / block * block;
}

// Copies the piece's literal text to p, a block at a time (literal_room()
// bytes must be free there); gives the end of the text.
static char *put_literal(const CompiledFormat &c, const FormatPiece &piece, char *p)
{
    const char *text = c.blocks.data() + std::size_t(piece.at) * block;
    const std::size_t whole = literal_room(piece);
    for (std::size_t k = 0; k < whole; k += block)
        std::memcpy(p + k, text + k, block);
    return p + piece.len;
}

// format_plain() for a format taken apart beforehand.
static int format_compiled(const CompiledFormat &c, char *buf, std::size_t cap, va_list *ap)
{
    char *p = buf, *end = buf + cap;
    for (const FormatPiece &piece : c.pieces) {
        if (literal_room(piece) > std::size_t(end - p))
            return -1;
        p = put_literal(c, piece, p);
        if (!piece.conv)
            return int(p - buf);
        if (!(p = put_conversion(piece.conv, p, end, ap)))
            return -1;
    }
    return -1;
}

static int format_line(char *buf, std::size_t cap, const char *format, va_list *ap)
{
    const CompiledFormat *c = compiled(format);
    if (c && c->plain)
        return format_compiled(*c, buf, cap, ap);
    return format_plain(buf, cap, format, ap);
}

// The longest line formatted without printf.
constexpr std::size_t plain_line_max = 1024;

// Trace lines handed to the writer thread unformatted (trace_writer.h).
// A line entry is its kind, the address of its compiled format, then each
// conversion's argument in order: a 32-bit value for %d, %u and %c, a
// 64-bit one for %lu, a 32-bit length and the bytes for %s (copied: the text may not outlive
// the call). Rendering it gives format_compiled()'s bytes, which are
// printf's, at any length.
constexpr char line_entry = 'L';
constexpr std::size_t line_text_max = std::size_t(1) << 30;  // fits the length field

static bool lines_deferred;

// Adds the line as an entry; false, with nothing added, for a null string
// or one too long for its length field (printf then does the line). The
// entry is written straight into the writer's open block and taken only
// when whole.
static bool defer_line(const CompiledFormat &c, va_list *ap)
{
    const CompiledFormat *cp = &c;
    std::size_t need = 1 + sizeof cp + 8 * c.arguments.size();
    char *p = trace_writer_room(need);
    p[0] = line_entry;
    std::memcpy(p + 1, &cp, sizeof cp);
    std::size_t at = 1 + sizeof cp;
    for (char conv : c.arguments) {
        std::uint32_t v;
        if (conv == 's') {
            const char *t = va_arg(*ap, const char *);
            if (!t)
                return false;
            std::size_t len = std::strlen(t);
            if (len > line_text_max)
                return false;
            need += len;
            p = trace_writer_room(need);
            v = std::uint32_t(len);
            std::memcpy(p + at, &v, 4);
            std::memcpy(p + at + 4, t, len);
            at += 4 + len;
            continue;
        }
        if (conv == 'U') {
            std::uint64_t t = va_arg(*ap, unsigned long);
            std::memcpy(p + at, &t, 8);
            at += 8;
            continue;
        }
        v = conv == 'u' ? va_arg(*ap, unsigned) : std::uint32_t(va_arg(*ap, int));
        std::memcpy(p + at, &v, 4);
        at += 4;
    }
    if (int e = trace_writer_add(at)) {
        errno = e;
        output_failed("trace");
    }
    return true;
}

// The writer thread's side: the entries of one block, rendered in order.
static void render_entries(const char *p, std::size_t n, ByteBuffer &out)
{
    const char *end = p + n;
    while (p < end) {
        char kind = *p++;
        std::uint32_t v;
        if (kind == text_entry) {
            std::memcpy(&v, p, 4);
            std::memcpy(out.room(v), p + 4, v);
            out.used += v;
            p += 4 + v;
            continue;
        }
        const CompiledFormat *c;
        std::memcpy(&c, p, sizeof c);
        p += sizeof c;
        for (const FormatPiece &piece : c->pieces) {
            char *o = put_literal(*c, piece, out.room(literal_room(piece) + 20));  // and any number
            switch (piece.conv) {
            case 'd':
                std::memcpy(&v, p, 4);
                p += 4;
                o = put_signed(o, std::int32_t(v));
                break;
            case 'u':
                std::memcpy(&v, p, 4);
                p += 4;
                o = put_decimal(o, v);
                break;
            case 'U': {
                std::uint64_t t;
                std::memcpy(&t, p, 8);
                p += 8;
                o = put_decimal64(o, t);
                break;
            }
            case 'c':
                std::memcpy(&v, p, 4);
                p += 4;
                *o++ = char(v);
                break;
            case '%':
                *o++ = '%';
                break;
            case 's':
                std::memcpy(&v, p, 4);
                out.used = std::size_t(o - out.bytes.data());
                o = out.room(v);
                std::memcpy(o, p + 4, v);
                o += v;
                p += 4 + v;
                break;
            default:
                break;
            }
            out.used = std::size_t(o - out.bytes.data());
        }
    }
}

bool start_trace_thread()
{
    lines_deferred = start_trace_writer(render_entries);
    return lines_deferred;
}

static void vtrace(const char *format, va_list ap)
{
    if (lines_deferred) {
        const CompiledFormat *c = compiled(format);
        if (c && c->plain) {
            // Text that standard output holds (printf's lines) comes first.
            FILE *out = stdout;
            if (out->_IO_write_ptr != out->_IO_write_base)
                std::fflush(out);
            va_list args;
            va_copy(args, ap);
            bool deferred = defer_line(*c, &args);
            va_end(args);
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
