// Binary heap: key order, the exact order of equal keys, growth, deletion
// and the cursor.
#include "heap.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace layersim {
namespace {

// Turns a number into an element pointer that is only compared, never followed, so tests tell
// elements apart by value.
caddr_t E(long n)
{
    return reinterpret_cast<caddr_t>(n);
}

long drain_one(Heap *h)
{
    return reinterpret_cast<long>(heap_extract_min(h));
}

std::vector<long> drain(Heap *h)
{
    std::vector<long> out;
    while (h->size)
        out.push_back(drain_one(h));
    return out;
}

// A literal transcription of the swap-based procedures, as a reference for
// the order in which equal keys leave the heap.
struct SwapHeap {
    std::vector<Heap_elt> a;
    // Sifts up only while the new key is strictly smaller than its parent, so an equal key stays
    // below it.
    void insert(Key_type k, caddr_t e)
    {
        a.push_back({k, e});
        std::size_t i = a.size() - 1;
        while (i > 0) {
            std::size_t p = (i - 1) / 2;
            if (!(k < a[p].key))
                break;
            std::swap(a[i], a[p]);
            i = p;
        }
    }
    // Moves the last element to the root and sifts it down; the left child is taken only when
    // strictly smaller, so ties go right, and the sift stops at a child whose key is equal.
    caddr_t extract()
    {
        caddr_t r = a[0].elt;
        a[0] = a.back();
        a.pop_back();
        Key_type k = a.empty() ? 0 : a[0].key;
        std::size_t i = 0, n = a.size();
        while (i < n) {
            std::size_t l = 2 * i + 1, rr = l + 1, c;
            if (rr < n)
                c = a[l].key < a[rr].key ? l : rr;
            else if (l < n)
                c = l;
            else
                break;
            if (a[c].key >= k)
                break;
            std::swap(a[i], a[c]);
            i = c;
        }
        return r;
    }
    // Finds the first slot holding e, swaps it up to the root along its parent path whatever the
    // keys, then removes it as an extraction would.
    void remove(caddr_t e)
    {
        std::size_t j = 0;
        while (a[j].elt != e)
            j++;
        while (j > 0) {
            std::swap(a[j], a[(j - 1) / 2]);
            j = (j - 1) / 2;
        }
        extract();
    }
};

TEST(Heap, EmptyHeapGivesNull)
{
    Heap *h = heap_create();
    EXPECT_EQ(h->max_size, 32);
    EXPECT_EQ(heap_min(h), nullptr);
    EXPECT_EQ(heap_extract_min(h), nullptr);
    EXPECT_EQ(heap_iter_init(h), nullptr);
    EXPECT_EQ(heap_iter(h), nullptr);
    EXPECT_EQ(heap_delete(h, E(1)), 0);
    heap_destroy(h);
}

TEST(Heap, EqualKeysLeaveInTheOrderOfTheStrictComparisons)
{
    struct Case {
        int n;
        std::vector<long> expected;
    };
    // With 3 equal keys nothing moves on insert, giving [1,2,3]; extracting 1 puts 3 at the root
    // and its equal child stays, so 3 then 2 follow. With 4, extracting 1 gives [4,2,3]; the tie
    // picks the right child 3, which is not smaller, so 4, 3, 2 follow.
    for (const Case &c : {Case{3, {1, 3, 2}}, Case{4, {1, 4, 3, 2}}}) {
        Heap *h = heap_create();
        for (long i = 1; i <= c.n; i++)
            heap_insert(h, 7, E(i));
        EXPECT_EQ(drain(h), c.expected) << c.n << " equal keys";
        heap_destroy(h);
    }
}

TEST(Heap, KeysAreUnsigned)
{
    Heap *h = heap_create();
    // Both high keys would come first if compared as signed; here they come last.
    heap_insert(h, 0xFFFFFFFFu, E(1));
    heap_insert(h, 0x80000000u, E(2));
    heap_insert(h, 0, E(3));
    heap_insert(h, 5, E(4));
    EXPECT_EQ(drain(h), (std::vector<long>{3, 4, 2, 1}));
    heap_destroy(h);
}

TEST(Heap, GrowsByDoublingAndKeepsEverything)
{
    Heap *h = heap_create();
    // Descending keys make each new element rise to the root; the 33rd insert passes the initial
    // 32 slots and doubles them to 64.
    for (long i = 33; i >= 1; i--)
        heap_insert(h, Key_type(i), E(i));
    EXPECT_EQ(h->max_size, 64);
    EXPECT_EQ(h->size, 33);
    std::vector<long> expected;
    for (long i = 1; i <= 33; i++)
        expected.push_back(i);
    EXPECT_EQ(drain(h), expected);
    heap_destroy(h);
}

TEST(Heap, DuplicatePointersOccupySeparateSlots)
{
    Heap *h = heap_create();
    heap_insert(h, 10, E(1));
    heap_insert(h, 5, E(2));
    heap_insert(h, 20, E(1));
    EXPECT_EQ(heap_member(h, E(1)), 2);  // array is [5:2, 10:1, 20:1]
    // Only one of the two slots holding E(1) is removed; the other stays, so E(1) is still a
    // member and leaves after E(2).
    EXPECT_EQ(heap_delete(h, E(1)), 1);
    EXPECT_EQ(h->size, 2);
    EXPECT_NE(heap_member(h, E(1)), 0);
    EXPECT_EQ(drain(h), (std::vector<long>{2, 1}));
    heap_destroy(h);
}

TEST(Heap, DeletingTheRootIsExtractMin)
{
    Heap *a = heap_create(), *b = heap_create();
    for (long i = 1; i <= 10; i++) {
        heap_insert(a, Key_type(i % 3), E(i));
        heap_insert(b, Key_type(i % 3), E(i));
    }
    // Keys i % 3 give many ties; deleting the root element must leave the same arrangement as
    // extract_min, which draining both checks.
    EXPECT_EQ(heap_delete(a, heap_min(a)), 1);
    heap_extract_min(b);
    EXPECT_EQ(drain(a), drain(b));
    heap_destroy(a);
    heap_destroy(b);
}

TEST(Heap, CursorWalksArrayPositionsAndStaysExhausted)
{
    Heap *h = heap_create();
    for (long i = 1; i <= 5; i++)
        heap_insert(h, Key_type(6 - i), E(i));
    std::vector<long> walked;
    // The cursor follows array positions, not key order; once past the end it keeps returning null
    // until heap_iter_init restarts it.
    for (caddr_t p = heap_iter_init(h); p; p = heap_iter(h))
        walked.push_back(reinterpret_cast<long>(p));
    std::vector<long> positions;
    for (int i = 0; i < h->size; i++)
        positions.push_back(reinterpret_cast<long>(h->elts[i].elt));
    EXPECT_EQ(walked, positions);
    EXPECT_EQ(heap_iter(h), nullptr);
    EXPECT_EQ(heap_iter(h), nullptr);
    EXPECT_NE(heap_iter_init(h), nullptr);
    heap_destroy(h);
}

// Random insertions, extractions and deletions with many equal keys: the
// exact sequence must match the swap-based reference, and every extraction
// must give a smallest key.
TEST(Heap, MatchesTheReferenceOnRandomOperations)
{
    // A fixed seed keeps the run repeatable and keys 0 to 15 make ties frequent; keys mirrors the
    // live keys to check the minimum, and held lists live elements with their keys.
    std::mt19937 rng(12345);
    Heap *h = heap_create();
    SwapHeap ref;
    std::multiset<Key_type> keys;
    std::vector<std::pair<long, Key_type>> held;
    long next = 1;
    for (int step = 0; step < 20000; step++) {
        unsigned op = rng() % 10;
        // Any step with nothing held inserts, so extraction and deletion never run on an empty
        // heap.
        if (op < 5 || held.empty()) {
            Key_type k = rng() % 16;
            heap_insert(h, k, E(next));
            ref.insert(k, E(next));
            keys.insert(k);
            held.push_back({next++, k});
        } else if (op < 8) {
            Key_type smallest = *keys.begin();
            ASSERT_EQ(h->elts[0].key, smallest);
            caddr_t got = heap_extract_min(h);
            ASSERT_EQ(got, ref.extract());
            keys.erase(keys.find(smallest));
            std::erase_if(held, [&](auto &p) { return E(p.first) == got; });
        } else {
            std::size_t i = rng() % held.size();
            ASSERT_EQ(heap_delete(h, E(held[i].first)), 1);
            ref.remove(E(held[i].first));
            keys.erase(keys.find(held[i].second));
            held.erase(held.begin() + long(i));
        }
        ASSERT_EQ(std::size_t(h->size), ref.a.size());
    }
    while (h->size)
        ASSERT_EQ(heap_extract_min(h), ref.extract());
    heap_destroy(h);
}

} // namespace
} // namespace layersim
