// Component icons and neighbor lines: the icon record the program keeps for
// each component, and the script calls that draw icons and lines on .c.
#include "tolm.h"

#include "alloc.h"
#include "component.h"

#include <cstring>

namespace layersim {

XComponent *make_icon(Component *co, const char *kind, int x, int y)
{
    auto *icon = sim_new_zeroed<XComponent>();
    icon->x = x;
    icon->y = y;
    icon->w = icon->h = icon_size;
    const char *procedure = std::strcmp(kind, "link") == 0 ? "make_netcloud" : "make_icon";
    call_script({procedure, co->co_name, kind, x, y});
    return icon;
}

// A component without an icon has no place on the canvas, and no line.
int show_neighbor_relation(Component *c1, Component *c2)
{
    const XComponent *a = c1->co_picture, *b = c2->co_picture;
    if (!a || !b)
        return 0;
    return call_script({"show_neighbor_relation", a->x, a->y, b->x, b->y, c1->co_name, c2->co_name});
}

} // namespace layersim
