// libFuzzer target: arbitrary bytes as a world file, loaded and run headless.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    layersim::fuzzing::run_world_bytes(data, size);
    return 0;
}
