// Doubly linked list and queue: links, water marks, intrusive chains, and a
// reference model on random operation sequences.
#include "list.h"
#include "q.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <vector>

namespace layersim {
namespace {

// Wraps a small integer as a caddr_t so values can be stored and compared without allocating
// records; the random test draws values from 1 to 8, so none of them is R(0).
caddr_t R(long n)
{
    return reinterpret_cast<caddr_t>(n);
}

// Walks from the head, checking each cell's back link against the cell before it and the tail and
// length against the walk, and returns the stored values in order; EXPECT reports a broken link
// but lets the walk finish.
std::vector<long> records(const list *l)
{
    std::vector<long> out;
    const l_elt *prev = nullptr;
    for (const l_elt *e = l->l_head; e; prev = e, e = e->le_next) {
        EXPECT_EQ(e->le_prev, prev);
        out.push_back(reinterpret_cast<long>(e->le_data));
    }
    EXPECT_EQ(l->l_tail, prev);
    EXPECT_EQ(l->l_len, long(out.size()));
    return out;
}

// Follows qe_next only, so just the tail and the length are checked against the last cell reached
// and the count.
std::vector<long> records(const queue *q)
{
    std::vector<long> out;
    const q_elt *last = nullptr;
    for (const q_elt *e = q->q_head; e; last = e, e = e->qe_next)
        out.push_back(reinterpret_cast<long>(e->qe_data));
    EXPECT_EQ(q->q_tail, last);
    EXPECT_EQ(q->q_len, long(out.size()));
    return out;
}

TEST(List, EmptyListGivesNullAndZeroCounts)
{
    list *l = l_create();
    EXPECT_EQ(l_remh(l), nullptr);
    EXPECT_EQ(l_remt(l), nullptr);
    EXPECT_EQ(le_remh(l), nullptr);
    EXPECT_EQ(le_remt(l), nullptr);
    // l_del returns 0 when no cell holds the value, and l_adda after an absent value adds nothing
    // and returns null.
    EXPECT_EQ(l_del(l, R(1)), 0);
    EXPECT_EQ(l_adda(l, R(1), R(2)), nullptr);
    EXPECT_EQ(l->l_len + l->l_max + l->l_min, 0);
    lq_delete(l);
}

TEST(List, WaterMarksAndEnds)
{
    list *l = l_create();
    l_addt(l, R(1));
    l_addt(l, R(2));
    l_addt(l, R(3));
    EXPECT_EQ(l_remh(l), R(1));
    EXPECT_EQ(l->l_len, 2);
    // After three adds and one removal, l_max keeps the high mark 3 while l_len is 2, and l_min
    // stays at the low mark 0.
    EXPECT_EQ(l->l_max, 3);
    EXPECT_EQ(l->l_min, 0);
    l_addh(l, R(1));
    EXPECT_EQ(l_remt(l), R(3));
    EXPECT_EQ(records(l), (std::vector<long>{1, 2}));
    // lq_clear empties the list and also resets the high mark, as the l_max check shows.
    lq_clear(l);
    EXPECT_EQ(l->l_head, nullptr);
    EXPECT_EQ(l->l_max, 0);
    l_addh(l, R(9));
    // With one cell, head and tail are the same cell, and removing it must null both ends.
    EXPECT_EQ(l->l_head, l->l_tail);
    EXPECT_EQ(l_remt(l), R(9));
    EXPECT_EQ(l->l_head, nullptr);
    EXPECT_EQ(l->l_tail, nullptr);
    lq_delete(l);
}

TEST(List, DuplicatesAndInsertionAfter)
{
    list *l = l_create();
    l_addt(l, R(1));
    l_addt(l, R(2));
    l_addt(l, R(1));
    // l_del removes only the first match from the head, so 1,2,1 becomes 2,1.
    EXPECT_EQ(l_del(l, R(1)), 1);  // the cell nearer the head
    EXPECT_EQ(records(l), (std::vector<long>{2, 1}));
    l_adda(l, R(1), R(3));  // after the tail: becomes the tail
    l_adda(l, R(2), R(4));
    // A null anchor adds at the head. Traced: 2,1 becomes 2,1,3, then 2,4,1,3, then 5,2,4,1,3.
    l_adda(l, nullptr, R(5));
    EXPECT_EQ(records(l), (std::vector<long>{5, 2, 4, 1, 3}));
    // le_remt hands back the cell rather than its record, so the caller frees it.
    l_elt *cell = le_remt(l);
    EXPECT_EQ(cell->le_data, R(3));
    std::free(cell);
    lq_delete(l);
}

TEST(List, ObliterateFreesTheRecords)
{
    list *l = l_create();
    for (int i = 0; i < 3; i++)
        l_addt(l, static_cast<caddr_t>(std::malloc(8)));
    // The records come from malloc because l_obliterate releases them along with the cells and
    // header.
    l_obliterate(l);  // the leak checker sees any record left behind
}

// Records that carry their own links, as components and neighbors do.
struct Linked {
    Linked *next;
    Linked *prev;
    int payload;
};

TEST(List, DeleteReleasesAnIntrusiveChain)
{
    list *l = l_create();
    Linked *a = static_cast<Linked *>(std::calloc(1, sizeof(Linked)));
    Linked *b = static_cast<Linked *>(std::calloc(1, sizeof(Linked)));
    a->next = b;
    b->prev = a;
    // The records are placed in the header as if they were cells, with next as their first field,
    // and no add function runs, so length and high mark are set by hand below.
    l->l_head = reinterpret_cast<l_elt *>(a);
    l->l_tail = reinterpret_cast<l_elt *>(b);
    l->l_len = l->l_max = 2;
    lq_delete(l);  // frees a, b and the header
}

TEST(Queue, EmptyQueueGivesNull)
{
    queue *q = q_create();
    EXPECT_EQ(q_deq(q), nullptr);
    EXPECT_EQ(qe_deq(q), nullptr);
    EXPECT_EQ(q_del(q, R(1)), 0);
    EXPECT_EQ(q->q_len + q->q_max + q->q_min, 0);
    lq_delete(q);
}

TEST(Queue, OrderOfEndsAndWaterMarks)
{
    queue *q = q_create();
    for (long i = 1; i <= 3; i++)
        q_addt(q, R(i));
    for (long i = 1; i <= 3; i++)
        EXPECT_EQ(q_deq(q), R(i));
    EXPECT_EQ(q->q_len, 0);
    EXPECT_EQ(q->q_max, 3);
    EXPECT_EQ(q->q_min, 0);
    for (long i = 1; i <= 3; i++)
        q_addh(q, R(i));
    EXPECT_EQ(records(q), (std::vector<long>{3, 2, 1}));
    lq_delete(q);
}

TEST(Queue, DeletingTheTailMovesItBack)
{
    queue *q = q_create();
    q_addt(q, R(1));
    q_elt *second = q_addt(q, R(2));
    // qe_del unlinks the cell and returns 1 but leaves freeing it to the caller; the tail moves
    // back to the first cell, so the next add gives 1,3.
    EXPECT_EQ(qe_del(q, second), 1);
    std::free(second);
    q_addt(q, R(3));
    EXPECT_EQ(records(q), (std::vector<long>{1, 3}));
    EXPECT_EQ(q_del(q, R(1)), 1);
    EXPECT_EQ(q_del(q, R(3)), 1);
    EXPECT_EQ(q->q_head, nullptr);
    EXPECT_EQ(q->q_tail, nullptr);
    lq_delete(q);
}

TEST(Queue, InsertionAfterACell)
{
    queue *q = q_create();
    q_elt *only = q_adda(q, nullptr, R(1));  // empty queue: head and tail
    EXPECT_EQ(q->q_head, only);
    EXPECT_EQ(q->q_tail, only);
    q_elt *tail = q_adda(q, only, R(3));
    EXPECT_EQ(q->q_tail, tail);
    q_adda(q, only, R(2));
    EXPECT_EQ(records(q), (std::vector<long>{1, 2, 3}));
    // For a cell outside the queue, q_adda returns null and qe_find reports it absent, while a
    // member cell is found as itself.
    q_elt stranger{nullptr, R(42)};
    EXPECT_EQ(q_adda(q, &stranger, R(4)), nullptr);
    EXPECT_EQ(qe_find(q, &stranger), nullptr);
    EXPECT_EQ(qe_find(q, tail), tail);
    lq_delete(q);
}

// Random operations at both ends and in the middle against std::deque.
TEST(Containers, MatchTheReferenceOnRandomOperations)
{
    // A fixed seed replays the same 5000 steps on every run, and values 1 to 8 make duplicates
    // common.
    std::mt19937 rng(7);
    list *l = l_create();
    queue *q = q_create();
    std::deque<long> lref, qref;
    for (int step = 0; step < 5000; step++) {
        long v = long(rng() % 8) + 1;
        // Cases 0 to 3 add or remove at an end, with tail removal for the list only; the default
        // branch takes two of the six draws for deletion by value.
        switch (rng() % 6) {
        case 0:
            l_addh(l, R(v));
            lref.push_front(v);
            q_addh(q, R(v));
            qref.push_front(v);
            break;
        case 1:
            l_addt(l, R(v));
            lref.push_back(v);
            q_addt(q, R(v));
            qref.push_back(v);
            break;
        case 2:
            EXPECT_EQ(l_remh(l), lref.empty() ? nullptr : R(lref.front()));
            if (!lref.empty())
                lref.pop_front();
            EXPECT_EQ(q_deq(q), qref.empty() ? nullptr : R(qref.front()));
            if (!qref.empty())
                qref.pop_front();
            break;
        case 3:
            EXPECT_EQ(l_remt(l), lref.empty() ? nullptr : R(lref.back()));
            if (!lref.empty())
                lref.pop_back();
            break;
        default: {
            auto li = std::find(lref.begin(), lref.end(), v);
            // l_del's 0 or 1 is compared with whether the reference held the value.
            EXPECT_EQ(l_del(l, R(v)), li != lref.end());
            if (li != lref.end())
                lref.erase(li);
            auto qi = std::find(qref.begin(), qref.end(), v);
            EXPECT_EQ(q_del(q, R(v)), qi != qref.end());
            if (qi != qref.end())
                qref.erase(qi);
        }
        }
        // ASSERT stops at the first step where a container diverges from its reference instead of
        // reporting every later step.
        ASSERT_EQ(records(l), std::vector<long>(lref.begin(), lref.end()));
        ASSERT_EQ(records(q), std::vector<long>(qref.begin(), qref.end()));
        // The high mark is never below the length, and the low mark is never above it.
        ASSERT_GE(l->l_max, l->l_len);
        ASSERT_LE(l->l_min, l->l_len);
    }
    lq_delete(l);
    lq_delete(q);
}

} // namespace
} // namespace layersim
