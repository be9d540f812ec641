// The trace's own formatter: printf's bytes for the formats whose
// conversions are only %d, %u, %lu, %s, %c and %%, without printf, and the
// trace lines handed to the writer thread unformatted and rendered there.
// Used by log.cpp's trace routines.
#include "trace_format.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <link.h>
#include <string>
#include <utility>
#include <vector>

namespace layersim {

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

namespace {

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

const CompiledFormat *plain_format(const char *format)
{
    const CompiledFormat *c = compiled(format);
    return c && c->plain ? c : nullptr;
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

int format_line(char *buf, std::size_t cap, const char *format, va_list *ap)
{
    const CompiledFormat *c = compiled(format);
    if (c && c->plain)
        return format_compiled(*c, buf, cap, ap);
    return format_plain(buf, cap, format, ap);
}


// Trace lines handed to the writer thread unformatted (trace_writer.h).
// A line entry is its kind, the address of its compiled format, then each
// conversion's argument in order: a 32-bit value for %d, %u and %c, a
// 64-bit one for %lu, a 32-bit length and the bytes for %s (copied: the text may not outlive
// the call). Rendering it gives format_compiled()'s bytes, which are
// printf's, at any length.
constexpr char line_entry = 'L';
constexpr std::size_t line_text_max = std::size_t(1) << 30;  // fits the length field

// Adds the line as an entry; false, with nothing added, for a null string
// or one too long for its length field (printf then does the line). The
// entry is written straight into the writer's open block and taken only
// when whole.
bool defer_line(const CompiledFormat &c, va_list *ap, int *error)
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
    *error = trace_writer_add(at);
    return true;
}

// The writer thread's side: the entries of one block, rendered in order.
void render_entries(const char *p, std::size_t n, ByteBuffer &out)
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


} // namespace layersim
