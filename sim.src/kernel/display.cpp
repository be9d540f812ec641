// The display seam's headless viewer and the icon routines of the type table.
#include "display.h"

namespace layersim {

// The viewer installed_display falls back to: a plain Display, whose methods do nothing, so
// display() always has one to call.
static Display headless;
Display *installed_display = &headless;

// A null d restores the headless viewer instead of leaving installed_display null.
void install_display(Display *d)
{
    installed_display = d ? d : &headless;
}

// Asks whichever viewer is installed at call time, so icons follow a later install_display().
XComponent *icon_app(Component *c, int x, int y)
{
    return display().icon(c, "app", x, y);
}

XComponent *icon_tcp(Component *c, int x, int y)
{
    return display().icon(c, "tcp", x, y);
}

XComponent *icon_dlc(Component *c, int x, int y)
{
    return display().icon(c, "dlc", x, y);
}

XComponent *icon_phy(Component *c, int x, int y)
{
    return display().icon(c, "phy", x, y);
}

XComponent *icon_link(Component *c, int x, int y)
{
    return display().icon(c, "link", x, y);
}

XComponent *icon_router(Component *c, int x, int y)
{
    return display().icon(c, "router", x, y);
}

} // namespace layersim
