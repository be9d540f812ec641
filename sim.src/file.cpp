// The world file reader. Until the component types exist it only checks that
// the file can be opened and gives an empty network.
#include "file.h"

#include "list.h"

#include <cstdio>
#include <memory>

namespace layersim {

list *read_world(const char *filename)
{
    list *comps = l_create();
    std::unique_ptr<FILE, int (*)(FILE *)> fp(std::fopen(filename, "r"), std::fclose);
    if (!fp) {
        std::printf("read_world:  couldn't open world file '%s'", filename);
        lq_delete(comps);
        return nullptr;
    }
    return comps;
}

} // namespace layersim
