// Chained hash table of fixed-size records under fixed-size keys of raw
// bytes, both copied in by value. Lookups hand back the stored record in
// place, so a user can keep state inside the table.
#pragma once

#include "q.h"

#include <cstdint>

namespace layersim {

// A bucket heads an intrusive chain of elements, with the queue's counts.
using Hash_bucket = queue;

// One element: the next link, then the key bytes, then the record bytes,
// in one zeroed allocation.
struct Hash_elem {
    Hash_elem *he_next;
};

struct Htable {
    std::int32_t ht_size;      // buckets; never changes
    std::int32_t ht_key_size;
    std::int32_t ht_rec_size;
    Hash_bucket *ht_table;
    std::int32_t ht_iter_current_bucket;
    Hash_elem *ht_iter_next_item;
};

inline char *he_key(Hash_elem *e)
{
    return reinterpret_cast<char *>(e) + sizeof(Hash_elem);
}

Htable *ht_create(int size, int key_size, int rec_size);
// Signed bytes times 23, XORed in, the value rotated left by one bit after
// each byte; the bucket is the value modulo the table size.
int hash(const Htable *t, const void *key);
int ht_insert(Htable *t, const void *key, const void *rec);  // 1, or -1 for a duplicate key
void *ht_find(Htable *t, const void *key);                    // the stored record, or null
int ht_delete(Htable *t, const void *key);                    // 1, or 0
// The predecessor of the first element with this key: the previous element,
// or the bucket itself when the match is the first; null when none matches.
void *ht_qfind(Hash_bucket *b, const void *key, int key_size);
// Iteration, bucket by bucket and in insertion order within a bucket; each
// step gives an element's key (its record follows). The element just handed
// out may be deleted before the next step; no other element may be.
void ht_iter_setup(Htable *t);
char *ht_iter(Htable *t);
void ht_obliterate(Htable *t);

// The hash value before the modulo.
std::uint32_t hash_value(const void *key, int key_size);

} // namespace layersim
