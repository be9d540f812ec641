// The simulator's random number generator: the additive-feedback generator
// of 4.3BSD random(3), so that a run can be repeated from its seed. Its
// numbers decide the losses of the links.
#pragma once

#include <cstdint>

namespace layersim {

void Tolm_srandom(std::uint32_t seed);
// A number from 0 to 2147483647.
std::int32_t Tolm_random();

// Switch to another state table of n bytes (word 0 holds the type and
// position, the state words follow). Both give the previous table's word 0;
// initstate gives null, and changes nothing, for fewer than 8 bytes.
std::int32_t *initstate(std::uint32_t seed, std::int32_t *table, int n);
std::int32_t *setstate(std::int32_t *table);

} // namespace layersim
