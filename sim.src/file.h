// The world file reader.
#pragma once

namespace layersim {

struct list;

// Reads a world file and gives a new list of its components, or null when
// the file cannot be read (the reason is printed, without a line break).
list *read_world(const char *filename);

} // namespace layersim
