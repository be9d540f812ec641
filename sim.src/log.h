// Masked diagnostics on standard error.
#pragma once

namespace layersim {

struct Component;

// Sets the bit mask of the levels dbg_write shows; gives the previous mask.
int dbg_set_level(int level);

// When level shares a bit with the mask, writes one line to standard error:
// the component's name and a blank (when c is given), the clock and a blank,
// the message, a line break; then flushes. Always 0.
int dbg_write(int level, const Component *c, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace layersim
