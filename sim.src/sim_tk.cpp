// Component icons and neighbor lines. The graphical front end is not built
// yet: components get no icon and relations are not drawn.
#include "display.h"

namespace layersim {

XComponent *icon_app(Component *, int, int)
{
    return nullptr;
}

XComponent *icon_tcp(Component *, int, int)
{
    return nullptr;
}

XComponent *icon_dlc(Component *, int, int)
{
    return nullptr;
}

XComponent *icon_phy(Component *, int, int)
{
    return nullptr;
}

XComponent *icon_link(Component *, int, int)
{
    return nullptr;
}

int show_neighbor_relation(Component *, Component *)
{
    return 0;
}

} // namespace layersim
