// Doubly linked list: cell lists (route lists, hop answers, the route table)
// and the header of intrusive chains (the network's components, a
// component's neighbors).
//
// Invariants, kept by every operation and by owners that link records in
// themselves: l_len counts the elements; l_max is raised after an addition
// that exceeds it; l_min is lowered after a removal that undercuts it (it
// starts at 0, so a list that starts empty keeps 0).
#pragma once

#include "types.h"

namespace layersim {

struct l_elt {
    l_elt *le_next;   // towards the tail; null at the tail
    l_elt *le_prev;   // towards the head; null at the head
    caddr_t le_data;  // the caller's record; never looked into
};

struct list {
    l_elt *l_head;
    l_elt *l_tail;
    std::int32_t l_len;
    std::int32_t l_max;
    std::int32_t l_min;
};

struct queue;

list *l_create();
l_elt *l_addh(list *l, caddr_t rec);
l_elt *l_addt(list *l, caddr_t rec);
l_elt *l_find(const list *l, caddr_t rec);       // first cell from the head
l_elt *l_adda(list *l, caddr_t prev, caddr_t rec); // null when prev is absent
int l_del(list *l, caddr_t rec);                  // frees the cell, not the record
caddr_t l_remh(list *l);
caddr_t l_remt(list *l);
l_elt *le_remh(list *l);  // the cell is handed to the caller, not freed
l_elt *le_remt(list *l);

// Intrusive chains: link a record (next link first, previous link second)
// at the tail, or unlink it, keeping the header's counts and water marks.
void l_link_tail(list *l, void *rec);
void l_unlink(list *l, void *rec);

// Release: each element is freed after its next link (first field) is read;
// for an intrusive chain the records are the elements. lq_delete also frees
// the header; lq_clear keeps it and zeroes all five fields.
void lq_delete(list *l);
void lq_delete(queue *q);
void lq_clear(list *l);
// A cell list that owns its records: frees each record, each cell, the header.
void l_obliterate(list *l);

} // namespace layersim
