// Singly linked queue with water marks.
#include "q.h"

#include "chain.h"
#include "alloc.h"

#include <cstdlib>

namespace layersim {

static void counted_in(queue *q)
{
    if (++q->q_len > q->q_max)
        q->q_max = q->q_len;
}

static void counted_out(queue *q)
{
    if (--q->q_len < q->q_min)
        q->q_min = q->q_len;
}

queue *q_create()
{
    return sim_new_zeroed<queue>();
}

// Cells come and go at a high rate (the TCP's send queue takes one for
// every data unit of the application and gives it back when the data is
// acknowledged): the cells given back by q_deq and q_del are kept for reuse
// instead of going through the allocator, which costs more once a second
// thread exists.
static q_elt *spare_cells;

static q_elt *new_cell(caddr_t rec)
{
    q_elt *e = spare_cells;
    if (e)
        spare_cells = e->qe_next;
    else
        e = sim_new_zeroed<q_elt>();
    e->qe_next = nullptr;
    e->qe_data = rec;
    return e;
}

static void give_back_cell(q_elt *e)
{
    e->qe_next = spare_cells;
    spare_cells = e;
}

q_elt *q_addh(queue *q, caddr_t rec)
{
    q_elt *e = new_cell(rec);
    if (!q->q_head)
        q->q_tail = e;
    e->qe_next = q->q_head;
    q->q_head = e;
    counted_in(q);
    return e;
}

q_elt *q_addt(queue *q, caddr_t rec)
{
    q_elt *e = new_cell(rec);
    qe_append(q, e);
    return e;
}

void qe_append(queue *q, void *e)
{
    chain_set_next(e, nullptr);
    if (!q->q_head)
        q->q_head = static_cast<q_elt *>(e);
    else
        chain_set_next(q->q_tail, e);
    q->q_tail = static_cast<q_elt *>(e);
    counted_in(q);
}

q_elt *q_find(const queue *q, const q_elt *e)
{
    for (q_elt *c = q->q_head; c; c = c->qe_next)
        if (c->qe_data == e->qe_data)
            return c;
    return nullptr;
}

q_elt *q_adda(queue *q, q_elt *e, caddr_t rec)
{
    if (!e)
        return q_addh(q, rec);
    q_elt *p = q_find(q, e);
    if (!p)
        return nullptr;
    q_elt *c = new_cell(rec);
    if (p == q->q_tail || !q->q_tail)
        q->q_tail = c;
    c->qe_next = p->qe_next;
    p->qe_next = c;
    counted_in(q);
    return c;
}

void *qe_find(const queue *q, const void *e)
{
    for (void *c = q->q_head; c; c = chain_next(c))
        if (c == e)
            return c;
    return nullptr;
}

void *qe_deq(queue *q)
{
    void *e = q->q_head;
    if (!e)
        return nullptr;
    q->q_head = static_cast<q_elt *>(chain_next(e));
    if (!q->q_head)
        q->q_tail = nullptr;
    counted_out(q);
    return e;
}

caddr_t q_deq(queue *q)
{
    q_elt *e = static_cast<q_elt *>(qe_deq(q));
    if (!e)
        return nullptr;
    caddr_t rec = e->qe_data;
    give_back_cell(e);
    return rec;
}

// Unlinks the element after pred (null: the first element, the header then
// playing the predecessor's part).
static void unlink_after(queue *q, void *pred, void *e)
{
    void *next = chain_next(e);
    if (e == q->q_tail)
        q->q_tail = static_cast<q_elt *>(pred);
    if (pred)
        chain_set_next(pred, next);
    else
        q->q_head = static_cast<q_elt *>(next);
    counted_out(q);
}

int qe_del(queue *q, void *e)
{
    void *pred = nullptr;
    for (void *c = q->q_head; c; pred = c, c = chain_next(c))
        if (c == e) {
            unlink_after(q, pred, c);
            return 1;
        }
    return 0;
}

int q_del(queue *q, caddr_t rec)
{
    q_elt *pred = nullptr;
    for (q_elt *c = q->q_head; c; pred = c, c = c->qe_next)
        if (c->qe_data == rec) {
            unlink_after(q, pred, c);
            give_back_cell(c);
            return 1;
        }
    return 0;
}

void q_obliterate(queue *q)
{
    for (q_elt *c = q->q_head; c;) {
        q_elt *next = c->qe_next;
        std::free(c->qe_data);
        std::free(c);
        c = next;
    }
    std::free(q);
}

} // namespace layersim
