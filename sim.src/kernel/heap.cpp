// Binary min-heap: the pending-event queue of the scheduler.
#include "heap.h"

#include "alloc.h"

#include <cstdlib>

namespace layersim {

constexpr std::int32_t heap_initial_slots = 32;

// The array has one slot more than max_size: the slot just past the last
// element always holds a key no element can be below, so that a node whose
// left child is the last element can compare two children like any other.
// Sifting down then tests one bound per level instead of two.
constexpr Heap_elt sentinel{~Key_type(0), nullptr};

Heap *heap_create()
{
    Heap *h = sim_new_zeroed<Heap>();
    h->elts = sim_new_zeroed<Heap_elt>(heap_initial_slots + 1);
    h->max_size = heap_initial_slots;
    h->elts[0] = sentinel;
    return h;
}

void heap_destroy(Heap *h)
{
    std::free(h->elts);
    std::free(h);
}

// The sifts move a hole instead of swapping pairs; the slots end where the
// swaps would leave them.
static void sift_up(Heap_elt *a, std::int32_t i, Heap_elt moving)
{
    while (i > 0) {
        std::int32_t p = (i - 1) / 2;
        if (!(moving.key < a[p].key))
            break;
        a[i] = a[p];
        i = p;
    }
    a[i] = moving;
}

// A right child past the end is the sentinel: when the left child's key is
// the largest key too, the sentinel is chosen and stops the sift, as the
// left child itself would.
//
// Positions are kept as byte offsets: the left child of the slot at offset
// o is at 2o + 16, so that each level takes one address computation on the
// path that decides the next, instead of an index to be widened and scaled.
static void sift_down(Heap_elt *a, std::int32_t size, Heap_elt moving)
{
    static_assert(sizeof(Heap_elt) == 16);
    constexpr std::size_t slot = sizeof(Heap_elt);
    char *base = reinterpret_cast<char *>(a);
    const std::size_t end = std::size_t(size) * slot;
    std::size_t hole = 0;
    for (std::size_t left = slot; left < end; left = 2 * hole + slot) {
        const Heap_elt *l = reinterpret_cast<const Heap_elt *>(base + left);
        // The right child on a tie. Which child is smaller is a coin toss
        // that a branch would mispredict half the time: the choice is
        // computed instead.
        std::size_t child = left + std::size_t(l[1].key <= l[0].key) * slot;
        const Heap_elt *c = reinterpret_cast<const Heap_elt *>(base + child);
        if (c->key >= moving.key)
            break;
        *reinterpret_cast<Heap_elt *>(base + hole) = *c;
        hole = child;
    }
    *reinterpret_cast<Heap_elt *>(base + hole) = moving;
}

void heap_insert(Heap *h, Key_type key, caddr_t elt)
{
    if (h->size == h->max_size) {
        h->max_size *= 2;
        h->elts = static_cast<Heap_elt *>(
            sim_realloc(h->elts, sizeof(Heap_elt) * (static_cast<std::size_t>(h->max_size) + 1)));
    }
    sift_up(h->elts, h->size, Heap_elt{key, elt});
    h->size++;
    h->elts[h->size] = sentinel;
}

caddr_t heap_min(const Heap *h)
{
    return h->size ? h->elts[0].elt : nullptr;
}

caddr_t heap_extract_min(Heap *h)
{
    if (h->size == 0)
        return nullptr;
    caddr_t result = h->elts[0].elt;
    h->size--;
    Heap_elt last = h->elts[h->size];
    h->elts[h->size] = sentinel;
    if (h->size > 0)
        sift_down(h->elts, h->size, last);
    return result;
}

int heap_member(const Heap *h, caddr_t elt)
{
    for (std::int32_t i = 0; i < h->size; i++)
        if (h->elts[i].elt == elt)
            return i + 1;
    return 0;
}

int heap_delete(Heap *h, caddr_t elt)
{
    std::int32_t j = heap_member(h, elt) - 1;
    if (j < 0)
        return 0;
    // Carry the element to the root without comparing keys: each ancestor on
    // the path moves down one level, which keeps the order below the root.
    Heap_elt found = h->elts[j];
    while (j > 0) {
        std::int32_t p = (j - 1) / 2;
        h->elts[j] = h->elts[p];
        j = p;
    }
    h->elts[0] = found;
    heap_extract_min(h);
    return 1;
}

caddr_t heap_iter_init(Heap *h)
{
    h->iter = 1;
    return heap_min(h);
}

caddr_t heap_iter(Heap *h)
{
    if (h->iter < h->size)
        return h->elts[h->iter++].elt;
    return nullptr;
}

} // namespace layersim
