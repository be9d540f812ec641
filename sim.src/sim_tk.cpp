// Component icons and neighbor lines. The graphical front end is not built
// yet: components get no icon and relations are not drawn.
#include "tolm.h"

namespace layersim {

XComponent *make_icon(Component *, const char *, int, int)
{
    return nullptr;
}

int show_neighbor_relation(Component *, Component *)
{
    return 0;
}

} // namespace layersim
