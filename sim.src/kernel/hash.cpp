// Chained hash table: the routing table and the packet-activity table.
#include "hash.h"

#include "chain.h"
#include "alloc.h"

#include <cstdlib>
#include <cstring>

namespace layersim {

Htable *ht_create(int size, int key_size, int rec_size)
{
    Htable *t = sim_new_zeroed<Htable>();
    t->ht_size = size;
    t->ht_key_size = key_size;
    t->ht_rec_size = rec_size;
    // One zeroed queue header per bucket; size must be positive, since the bucket index is taken
    // modulo it.
    t->ht_table = sim_new_zeroed<Hash_bucket>(std::size_t(size));
    return t;
}

std::uint32_t hash_value(const void *key, int key_size)
{
    // Signed bytes make 0x80 to 0xFF products negative. A one-byte key 0xFF gives -23, which
    // converts to 0xFFFFFFE9, then rotates to 0xFFFFFFD3. Key 0x01 gives 23, then 46.
    const auto *bytes = static_cast<const signed char *>(key);
    std::uint32_t v = 0;
    for (int i = 0; i < key_size; i++) {
        v ^= static_cast<std::uint32_t>(bytes[i] * 23);
        v = (v << 1) | (v >> 31);
    }
    return v;
}

int hash(const Htable *t, const void *key)
{
    return int(hash_value(key, t->ht_key_size) % std::uint32_t(t->ht_size));
}

void *ht_qfind(Hash_bucket *b, const void *key, int key_size)
{
    void *pred = b;  // the header's q_head plays the predecessor's link
    for (Hash_elem *e = reinterpret_cast<Hash_elem *>(b->q_head); e; pred = e, e = e->he_next)
        if (std::memcmp(he_key(e), key, std::size_t(key_size)) == 0)
            return pred;
    return nullptr;
}

static Hash_elem *found(void *pred)
{
    return static_cast<Hash_elem *>(chain_next(pred));
}

int ht_insert(Htable *t, const void *key, const void *rec)
{
    Hash_bucket *b = &t->ht_table[hash(t, key)];
    // A duplicate key is refused before anything is allocated; the stored record stays as it was.
    if (ht_qfind(b, key, t->ht_key_size))
        return -1;
    auto *e = static_cast<Hash_elem *>(
        sim_calloc(1, sizeof(Hash_elem) + std::size_t(t->ht_key_size) + std::size_t(t->ht_rec_size)));
    std::memcpy(he_key(e), key, std::size_t(t->ht_key_size));
    std::memcpy(he_key(e) + t->ht_key_size, rec, std::size_t(t->ht_rec_size));
    // Appended at the bucket's tail, which gives iteration its insertion order within a bucket.
    qe_append(b, e);
    return 1;
}

void *ht_find(Htable *t, const void *key)
{
    void *pred = ht_qfind(&t->ht_table[hash(t, key)], key, t->ht_key_size);
    // The record sits right after the key inside the element; the pointer stays valid until that
    // key is deleted.
    return pred ? he_key(found(pred)) + t->ht_key_size : nullptr;
}

int ht_delete(Htable *t, const void *key)
{
    Hash_bucket *b = &t->ht_table[hash(t, key)];
    void *pred = ht_qfind(b, key, t->ht_key_size);
    if (!pred)
        return 0;
    Hash_elem *e = found(pred);
    // When the element is the tail, the tail moves back to its predecessor, or to null when the
    // bucket held only this element.
    if (b->q_tail == reinterpret_cast<q_elt *>(e))
        b->q_tail = pred == b ? nullptr : static_cast<q_elt *>(pred);
    chain_set_next(pred, e->he_next);
    e->he_next = nullptr;
    // Keeps the bucket's low-water mark of its length.
    if (--b->q_len < b->q_min)
        b->q_min = b->q_len;
    std::free(e);
    return 1;
}

void ht_iter_setup(Htable *t)
{
    t->ht_iter_current_bucket = 0;
    t->ht_iter_next_item = reinterpret_cast<Hash_elem *>(t->ht_table[0].q_head);
}

char *ht_iter(Htable *t)
{
    while (!t->ht_iter_next_item) {
        // Past the last bucket the index is parked at ht_size, so further calls keep returning
        // null.
        if (t->ht_iter_current_bucket >= t->ht_size - 1) {
            t->ht_iter_current_bucket = t->ht_size;  // over: null until the next setup
            return nullptr;
        }
        t->ht_iter_next_item =
            reinterpret_cast<Hash_elem *>(t->ht_table[++t->ht_iter_current_bucket].q_head);
    }
    Hash_elem *e = t->ht_iter_next_item;
    // The next element is taken before the current one is handed out, which is why deleting the
    // element just returned leaves the walk intact.
    t->ht_iter_next_item = e->he_next;
    return he_key(e);
}

void ht_obliterate(Htable *t)
{
    // Elements, with the keys and records inside them, are freed; nothing a record points to is.
    for (int i = 0; i < t->ht_size; i++)
        for (Hash_elem *e = reinterpret_cast<Hash_elem *>(t->ht_table[i].q_head); e;) {
            Hash_elem *next = e->he_next;
            std::free(e);
            e = next;
        }
    std::free(t->ht_table);
    std::free(t);
}

} // namespace layersim
