// Packet animation. Not drawn yet: these entry points accept their calls
// and draw nothing.
#include "tolm.h"

namespace layersim {

int init_route_activity()
{
    return 0;
}

void delete_route_activity()
{
}

int route_activity(Component *, Component *, tick_t, int, int)
{
    return 0;
}

int update_routes(Component *, Component *)
{
    return -1;  // no track exists
}

} // namespace layersim
