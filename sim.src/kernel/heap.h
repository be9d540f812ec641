// Binary min-heap of (key, pointer) pairs: the time-ordered queue under the
// event scheduler.
//
// Equal keys do not come out in insertion order. They come out in exactly the
// order that the strict comparisons produce: a new element rises only above a
// strictly greater key, a sinking element stops at a child with an equal or
// greater key, and of two children with equal keys the right one is taken.
// The scheduler fires simultaneous events in this order, so traces depend on it.
#pragma once

#include "types.h"

namespace layersim {

using Key_type = tick_t;  // the events' firing times

struct Heap_elt {
    Key_type key;
    caddr_t elt;  // the caller's record; never looked into, never freed
};

struct Heap {
    std::int32_t size;      // positions 0 .. size-1 are in use
    std::int32_t max_size;  // slots in the array; starts at 32, doubles, never shrinks
    Heap_elt *elts;         // implicit tree: children of i at 2i+1, 2i+2
    std::int32_t iter;      // next position the cursor hands out
};

Heap *heap_create();
void heap_destroy(Heap *h);

// Never fails: the array grows by doubling, and exhausted memory stops the program.
void heap_insert(Heap *h, Key_type key, caddr_t elt);
caddr_t heap_min(const Heap *h);          // null when empty
caddr_t heap_extract_min(Heap *h);        // null when empty

// 1-based position of the first slot (array order) holding elt; 0 when none.
int heap_member(const Heap *h, caddr_t elt);
// Removes the first slot holding elt: 1, or 0 when it is not held.
int heap_delete(Heap *h, caddr_t elt);

// The cursor walks array positions (level order, not key order). Any insertion
// or removal rearranges the array, so a caller that deletes what a walk finds
// collects all of it first and deletes afterwards.
caddr_t heap_iter_init(Heap *h);
caddr_t heap_iter(Heap *h);

} // namespace layersim
