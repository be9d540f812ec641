// Hash table and routing table: the exact hash, duplicates, in-place
// records, iteration order and deletion during iteration.
#include "hash.h"
#include "log.h"
#include "route.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace layersim {
namespace {

// hash() reduces hash_value of the key's bytes modulo the table size: 30538 mod 97 is 80 and
// 4294967251 mod 97 is 87, while 368 is already below 1117.
TEST(Hash, ExampleKeys)
{
    const unsigned char one[4] = {1, 0, 0, 0};
    const unsigned char ff[1] = {0xFF};
    EXPECT_EQ(hash_value(one, 4), 368u);
    EXPECT_EQ(hash_value("abc", 3), 30538u);
    EXPECT_EQ(hash_value(ff, 1), 4294967251u);
    // The key length hash() uses comes from the table's second argument, not from the call, so
    // each key here needs a table of its own size.
    Htable *t1117 = ht_create(1117, 4, 4), *t97 = ht_create(97, 3, 4), *t97b = ht_create(97, 1, 4);
    EXPECT_EQ(hash(t1117, one), 368);
    EXPECT_EQ(hash(t97, "abc"), 80);
    EXPECT_EQ(hash(t97b, ff), 87);
    ht_obliterate(t1117);
    ht_obliterate(t97);
    ht_obliterate(t97b);
}

struct Rec {
    int value;
    char tag[12];
};

TEST(Hash, InsertFindDelete)
{
    Htable *t = ht_create(97, sizeof(int), sizeof(Rec));
    int k = 42;
    Rec first{1, "first"}, second{2, "second"};
    EXPECT_EQ(ht_insert(t, &k, &first), 1);
    // A second insert under a key already present returns -1 and keeps the first record, as the
    // find below shows.
    EXPECT_EQ(ht_insert(t, &k, &second), -1);
    auto *stored = static_cast<Rec *>(ht_find(t, &k));
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->tag, "first");
    stored->value = 99;  // changed in place
    EXPECT_EQ(static_cast<Rec *>(ht_find(t, &k))->value, 99);
    int absent = 43;
    EXPECT_EQ(ht_find(t, &absent), nullptr);
    EXPECT_EQ(ht_delete(t, &absent), 0);
    EXPECT_EQ(ht_delete(t, &k), 1);
    EXPECT_EQ(ht_find(t, &k), nullptr);
    // Deleting the only entry leaves the bucket's queue with null head and tail, while q_max keeps
    // the 1 it reached.
    Hash_bucket *b = &t->ht_table[hash(t, &k)];
    EXPECT_EQ(b->q_head, nullptr);
    EXPECT_EQ(b->q_tail, nullptr);
    EXPECT_EQ(b->q_max, 1);
    ht_obliterate(t);
}

// Collects keys in the order ht_iter hands them out, copying each with memcpy so nothing is
// assumed about the key bytes' alignment.
std::vector<int> walk(Htable *t)
{
    std::vector<int> keys;
    ht_iter_setup(t);
    while (char *key = ht_iter(t)) {
        int k;
        std::memcpy(&k, key, sizeof k);
        keys.push_back(k);
    }
    return keys;
}

// Iteration goes bucket by bucket upward and, within a bucket, in insertion order, so a key
// deleted and inserted again moves behind its bucket mate.
TEST(Hash, IterationOrder)
{
    Htable *t = ht_create(7, sizeof(int), sizeof(int));
    EXPECT_TRUE(walk(t).empty());
    EXPECT_EQ(ht_iter(t), nullptr);  // stays over until the next setup
    // Find two keys of the same bucket and one of a lower bucket.
    std::vector<int> same;
    int lower = -1;
    // Tries integers from 0 until two fall in bucket 5 and one in bucket 2 of the 7-bucket table.
    for (int k = 0; same.size() < 2 || lower < 0; k++) {
        if (hash(t, &k) == 5)
            same.push_back(k);
        else if (hash(t, &k) == 2 && lower < 0)
            lower = k;
    }
    for (int k : {same[0], same[1], lower})
        ht_insert(t, &k, &k);
    EXPECT_EQ(walk(t), (std::vector<int>{lower, same[0], same[1]}));
    ht_delete(t, &same[0]);
    ht_insert(t, &same[0], &same[0]);  // now behind the other
    EXPECT_EQ(walk(t), (std::vector<int>{lower, same[1], same[0]}));
    ht_obliterate(t);
}

// Deleting the key the iterator has just returned must not upset the cursor: all 40 keys are still
// visited, and only the 20 odd ones remain.
TEST(Hash, DeletingTheElementJustHandedOut)
{
    Htable *t = ht_create(5, sizeof(int), sizeof(int));
    for (int k = 0; k < 40; k++)
        ht_insert(t, &k, &k);
    int seen = 0;
    ht_iter_setup(t);
    while (char *key = ht_iter(t)) {
        int k;
        std::memcpy(&k, key, sizeof k);
        if (k % 2 == 0) {
            EXPECT_EQ(ht_delete(t, &k), 1);
        }
        seen++;
    }
    EXPECT_EQ(seen, 40);
    std::vector<int> left = walk(t);
    EXPECT_EQ(left.size(), 20u);
    for (int k : left)
        EXPECT_EQ(k % 2, 1);
    ht_obliterate(t);
}

TEST(RoutingTable, ExistsOnceAndStaysEmpty)
{
    // start_simulator already made the table, so rt_create returns 0 here and routing_table keeps
    // its 1117 buckets.
    testing_support::start_simulator();  // creates it, as the program's start-up does
    EXPECT_EQ(rt_create(), 0);
    ASSERT_NE(routing_table, nullptr);
    EXPECT_EQ(routing_table->ht_size, 1117);
    int dummy;
    EXPECT_EQ(rt_lookup(reinterpret_cast<Component *>(&dummy), routing_table), nullptr);
    EXPECT_EQ(rt_lookup(nullptr, routing_table), nullptr);
    dbg_set_level(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rt_delete_route(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "0 rt_delete_route: rt_find_route failed\n");
}

} // namespace
} // namespace layersim
