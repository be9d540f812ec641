// Singly linked queue: FIFO work (the TCP send queue, pending parameter
// lines), the TCP resequencing queue, a component's parameter chain, and the
// memory pool's free list.
//
// The q_ operations work on cells that point at caller-owned records. The qe_
// operations never look into an element beyond its first field, the next link,
// so they also work on intrusive chains of records that begin with their own
// next link. Water marks follow the list's rules.
#pragma once

#include "types.h"

namespace layersim {

struct q_elt {
    q_elt *qe_next;   // towards the tail; null at the tail
    caddr_t qe_data;  // the caller's record
};

struct queue {
    q_elt *q_head;
    q_elt *q_tail;
    std::int32_t q_len;
    std::int32_t q_max;
    std::int32_t q_min;
};

queue *q_create();
q_elt *q_addh(queue *q, caddr_t rec);
q_elt *q_addt(queue *q, caddr_t rec);
// After the cell that q_find gives for e (null when none: nothing added);
// with a null e, at the head.
q_elt *q_adda(queue *q, q_elt *e, caddr_t rec);
q_elt *q_find(const queue *q, const q_elt *e);  // first cell with e's qe_data
caddr_t q_deq(queue *q);                        // frees the cell
int q_del(queue *q, caddr_t rec);               // frees the cell, not the record
void q_obliterate(queue *q);                    // frees records, cells, header

// Element operations; valid on intrusive chains. The element stays the caller's.
void *qe_find(const queue *q, const void *e);   // e itself if it is queued
void *qe_deq(queue *q);
int qe_del(queue *q, void *e);
// Links an element whose first field is its next link at the tail.
void qe_append(queue *q, void *e);

} // namespace layersim
