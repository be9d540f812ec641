// The world file reader: builds a network from a text file of keyword lines.
//
//   component <name> <type> <x> <y>    creates a component, the current one
//   param <value> [flags kind x y w h] queues a value for the current component
//   pflags <flags> [kind x y w h]      queues flags for the current component
//   neighbor <name1> <name2>           neighbors of each other
//   neighbor1 <name1> <name2>          name2 becomes a neighbor of name1 only
//   route|route1 <name1> <name2> ...   route information for name1, and a route list
//   route auto                         routes along shortest paths for what no line routes
//   node-graph, space-time, slow-start, seq-number   graph windows
//   ... # ...                          a word that begins with '#' and the rest
//                                      of the line: a comment, on any line
//
// Queued parameter lines are applied after the last line, so names given by
// "param" lines do not change how the file's own lines find components.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    int pi_line;            // where the line is in the file
};

// What one reading said about its file, for a viewer that shows it besides
// the terminal: the same messages, each with its line apart from its text.
struct World_message {
    int line;          // the line of the file; 0: the file as a whole
    std::string text;  // without the line number
};
struct World_report {
    std::vector<World_message> messages;
    int lines_skipped = 0;  // lines that drew a message of the reader
    bool failed = false;    // no network came of the file
};

// Reads a world file and gives a new list of its components, or null when
// the file cannot be opened (the reason is printed, without a line break).
// Faulty lines are reported with their line numbers and skipped. With a
// report, the messages (also the components' refusals of values and
// neighbors while the file is read) are collected into it as well; what
// is written to the terminal is the same either way.
list *read_world(const char *filename, World_report *report = nullptr);

// Deletes every component of a network that read_world gave (EV_DELETE to
// each, after all neighbor relations are dropped, since some may be
// one-way) and the list. Loading a new world does not do this; tools and
// tests that load many worlds do.
void free_network(list *comps);

} // namespace layersim
