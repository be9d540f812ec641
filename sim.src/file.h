// The world file reader: builds a network from a text file of keyword lines.
//
//   component <name> <type> <x> <y>    creates a component, the current one
//   param <value> [flags kind x y w h] queues a value for the current component
//   pflags <flags> [kind x y w h]      queues flags for the current component
//   neighbor <name1> <name2>           neighbors of each other
//   neighbor1 <name1> <name2>          name2 becomes a neighbor of name1 only
//   route|route1 <name1> <name2> ...   route information for name1, and a route list
//   node-graph, space-time, slow-start, seq-number   graph windows
//   # ...                              comment (only in the first column)
//
// Queued parameter lines are applied after the last line, so names given by
// "param" lines do not change how the file's own lines find components.
#pragma once

#include <cstdint>

namespace layersim {

struct list;

// One queued "param" or "pflags" line.
struct Param_info {
    Param_info *pi_next;
    std::int16_t pi_is_pflags;
    char *pi_value;         // owned copy; null for "pflags"
    std::int32_t pi_flags;  // stored in p_flags unless 0
    std::int32_t pi_type;   // stored in p_display_type unless 0
    std::int16_t pi_x;      // position and size: read and ignored
    std::int16_t pi_y;
    std::int16_t pi_height;
    std::int16_t pi_width;
};

// Reads a world file and gives a new list of its components, or null when
// the file cannot be opened (the reason is printed, without a line break).
// Faulty lines are reported with their line numbers and skipped.
list *read_world(const char *filename);

// Deletes every component of a network that read_world gave (EV_DELETE to
// each, after all neighbor relations are dropped, since some may be
// one-way) and the list. Loading a new world does not do this; tools and
// tests that load many worlds do.
void free_network(list *comps);

} // namespace layersim
