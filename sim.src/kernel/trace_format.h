// The trace's own formatter: printf's bytes without printf for the plain
// formats, and trace lines deferred to the writer thread (trace_writer.h).
#pragma once

#include "trace_writer.h"

#include <cstdarg>
#include <cstddef>

namespace layersim {

// The longest line formatted without printf.
constexpr std::size_t plain_line_max = 1024;

// A format taken apart once, found again by its address.
struct CompiledFormat;

// Formats into buf what printf would write, for a format whose conversions
// are only %d, %u, %lu, %s, %c and %%; -1 when the format has others or
// the line does not fit in cap bytes (printf must then do it).
int format_line(char *buf, std::size_t cap, const char *format, va_list *ap);

// The format taken apart, when it is in the program's read-only data and
// plain; null otherwise.
const CompiledFormat *plain_format(const char *format);

// Adds the line to the writer's open block unformatted. False, with nothing
// added, for a null string or one too long for its length field. *error is
// the writer's errno when handing the entry over failed (0 otherwise).
bool defer_line(const CompiledFormat &c, va_list *ap, int *error);

// The writer thread's side: the entries of one block, rendered in order.
void render_entries(const char *entries, std::size_t n, ByteBuffer &out);

} // namespace layersim
