// Access to the link fields of intrusive chains.
//
// Lists and queues also head chains of records that carry their own next link
// as their first field (and, for lists, their previous link as their second):
// components, neighbors, parameters, the memory pool's free records. The
// container code reads and writes those fields through these helpers, which
// copy the pointer bytes rather than pretending the record is a cell.
#pragma once

#include <cstring>

namespace layersim {

inline void *chain_next(const void *rec)
{
    void *next;
    std::memcpy(&next, rec, sizeof next);
    return next;
}

inline void chain_set_next(void *rec, const void *next)
{
    std::memcpy(rec, &next, sizeof next);
}

// The previous link, second field of the records of doubly linked chains.
inline void *chain_prev(const void *rec)
{
    void *prev;
    std::memcpy(&prev, static_cast<const char *>(rec) + sizeof(void *), sizeof prev);
    return prev;
}

inline void chain_set_prev(void *rec, const void *prev)
{
    std::memcpy(static_cast<char *>(rec) + sizeof(void *), &prev, sizeof prev);
}

} // namespace layersim
