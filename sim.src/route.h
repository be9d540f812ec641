// The routing table of the network model.
#pragma once

namespace layersim {

// Creates the table: 1, or 0 when it exists already.
int rt_create();

} // namespace layersim
