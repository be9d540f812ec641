// Doubly linked list with water marks; also releases intrusive chains.
#include "list.h"

#include "chain.h"
#include "q.h"
#include "alloc.h"

#include <cstdlib>

namespace layersim {

// l_max records the highest length the list has reached.
static void counted_in(list *l)
{
    if (++l->l_len > l->l_max)
        l->l_max = l->l_len;
}

// l_min is the low-water mark of the length.
static void counted_out(list *l)
{
    if (--l->l_len < l->l_min)
        l->l_min = l->l_len;
}

list *l_create()
{
    // Zeroed: empty, with both water marks at zero.
    return sim_new_zeroed<list>();
}

static l_elt *new_cell(caddr_t rec)
{
    l_elt *e = sim_new_zeroed<l_elt>();
    e->le_data = rec;
    return e;
}

l_elt *l_addh(list *l, caddr_t rec)
{
    l_elt *e = new_cell(rec);
    // On an empty list the new cell is also the tail.
    if (l->l_head)
        l->l_head->le_prev = e;
    else
        l->l_tail = e;
    e->le_next = l->l_head;
    l->l_head = e;
    counted_in(l);
    return e;
}

l_elt *l_addt(list *l, caddr_t rec)
{
    l_elt *e = new_cell(rec);
    if (l->l_tail)
        l->l_tail->le_next = e;
    else
        l->l_head = e;
    e->le_prev = l->l_tail;
    l->l_tail = e;
    counted_in(l);
    return e;
}

// Compares record pointers, not contents, and stops at the first cell holding rec.
l_elt *l_find(const list *l, caddr_t rec)
{
    for (l_elt *e = l->l_head; e; e = e->le_next)
        if (e->le_data == rec)
            return e;
    return nullptr;
}

// A null prev means the head; a prev not in the list gives null and allocates nothing.
l_elt *l_adda(list *l, caddr_t prev, caddr_t rec)
{
    if (!prev)
        return l_addh(l, rec);
    l_elt *p = l_find(l, prev);
    if (!p)
        return nullptr;
    l_elt *e = new_cell(rec);
    e->le_prev = p;
    e->le_next = p->le_next;
    if (p->le_next)
        p->le_next->le_prev = e;
    else
        l->l_tail = e;
    p->le_next = e;
    counted_in(l);
    return e;
}

// Only the first cell holding rec goes, and only the cell is freed; the record stays with the
// caller.
int l_del(list *l, caddr_t rec)
{
    l_elt *e = l_find(l, rec);
    if (!e)
        return 0;
    if (e->le_next)
        e->le_next->le_prev = e->le_prev;
    else
        l->l_tail = e->le_prev;
    if (e->le_prev)
        e->le_prev->le_next = e->le_next;
    else
        l->l_head = e->le_next;
    counted_out(l);
    std::free(e);
    return 1;
}

// The detached cell keeps its old links; the caller owns it and frees it.
l_elt *le_remh(list *l)
{
    l_elt *e = l->l_head;
    if (!e)
        return nullptr;
    l->l_head = e->le_next;
    if (l->l_head)
        l->l_head->le_prev = nullptr;
    else
        l->l_tail = nullptr;
    counted_out(l);
    return e;
}

l_elt *le_remt(list *l)
{
    l_elt *e = l->l_tail;
    if (!e)
        return nullptr;
    l->l_tail = e->le_prev;
    if (l->l_tail)
        l->l_tail->le_next = nullptr;
    else
        l->l_head = nullptr;
    counted_out(l);
    return e;
}

// The record itself becomes the node, linked through the chain accessors, so no cell is allocated
// and head and tail point at caller records.
void l_link_tail(list *l, void *rec)
{
    chain_set_next(rec, nullptr);
    chain_set_prev(rec, l->l_tail);
    if (l->l_tail)
        chain_set_next(l->l_tail, rec);
    else
        l->l_head = static_cast<l_elt *>(rec);
    l->l_tail = static_cast<l_elt *>(rec);
    counted_in(l);
}

// The record must be linked into this list; its own links are left as they were, and nothing is
// freed.
void l_unlink(list *l, void *rec)
{
    void *next = chain_next(rec), *prev = chain_prev(rec);
    if (next)
        chain_set_prev(next, prev);
    else
        l->l_tail = static_cast<l_elt *>(prev);
    if (prev)
        chain_set_next(prev, next);
    else
        l->l_head = static_cast<l_elt *>(next);
    counted_out(l);
}

static caddr_t take_record(l_elt *e)
{
    if (!e)
        return nullptr;
    caddr_t rec = e->le_data;
    std::free(e);
    return rec;
}

caddr_t l_remh(list *l)
{
    return take_record(le_remh(l));
}

caddr_t l_remt(list *l)
{
    return take_record(le_remt(l));
}

// Frees each node after reading its successor; for a cell list this frees cells, never the records
// in them.
static void free_chain(void *head)
{
    while (head) {
        void *next = chain_next(head);
        std::free(head);
        head = next;
    }
}

void lq_delete(list *l)
{
    free_chain(l->l_head);
    std::free(l);
}

void lq_delete(queue *q)
{
    free_chain(q->q_head);
    std::free(q);
}

void lq_clear(list *l)
{
    // Resets head, tail, length and both water marks along with freeing the cells.
    free_chain(l->l_head);
    *l = list{};
}

void l_obliterate(list *l)
{
    for (l_elt *e = l->l_head; e;) {
        l_elt *next = e->le_next;
        // Each record is freed too, so every record must be its own allocation and held by no
        // other list.
        std::free(e->le_data);
        std::free(e);
        e = next;
    }
    std::free(l);
}

} // namespace layersim
