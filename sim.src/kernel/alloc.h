// Checked allocation: every allocation of the simulator's own code goes
// through these, so callers never test for null.
#pragma once

#include <cstddef>

namespace layersim {

// Never return null: when the C library refuses, the program stops with
// "No memory\n" on standard error and an abort. Blocks are released with free().
void *sim_malloc(std::size_t size);
void *sim_calloc(std::size_t nelem, std::size_t elsize);
void *sim_realloc(void *ptr, std::size_t size);

// Writes s unchanged to standard error, flushes it and aborts.
[[noreturn]] void zor_panic(const char *s);

// Typed helpers over the checked routines.
template <typename T> T *sim_new_zeroed(std::size_t n = 1)
{
    return static_cast<T *>(sim_calloc(n, sizeof(T)));
}

} // namespace layersim
