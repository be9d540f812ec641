// Diagnostics: the masked writer dbg_write.
#include "log.h"

#include "component.h"
#include "event.h"

#include <cstdarg>
#include <cstdio>

namespace layersim {

// Starts at zero, so dbg_write shows nothing until dbg_set_level sets a bit.
static int dbg_level;

int dbg_set_level(int level)
{
    int previous = dbg_level;
    dbg_level = level;
    return previous;
}

int dbg_write(int level, const Component *c, const char *format, ...)
{
    // The mask is tested bit by bit: level 6 against mask 2 shares bit 1 and writes, level 4
    // against mask 2 returns 0.
    if (!(level & dbg_level))
        return 0;
    if (c)
        std::fprintf(stderr, "%s ", c->co_name);
    std::fprintf(stderr, "%d ", int(event_standard_time));
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return 0;
}

} // namespace layersim
