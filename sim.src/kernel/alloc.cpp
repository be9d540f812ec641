// Checked allocation: the one place that turns an exhausted heap into the
// end of the program.
#include "alloc.h"

#include "log.h"

#include <cstdio>
#include <cstdlib>

namespace layersim {

void zor_panic(const char *s)
{
    flush_trace();  // what the trace holds comes before the reason
    std::fputs(s, stderr);
    std::fflush(stderr);
    std::abort();
}

// A request of 0 bytes may legally give null; ask for one byte instead so
// that null always means exhaustion.
void *sim_malloc(std::size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        zor_panic("No memory\n");
    return p;
}

void *sim_calloc(std::size_t nelem, std::size_t elsize)
{
    void *p = std::calloc(nelem ? nelem : 1, elsize ? elsize : 1);
    if (!p)
        zor_panic("No memory\n");
    return p;
}

void *sim_realloc(void *ptr, std::size_t size)
{
    void *p = std::realloc(ptr, size ? size : 1);
    if (!p)
        zor_panic("No memory\n");
    return p;
}

} // namespace layersim

