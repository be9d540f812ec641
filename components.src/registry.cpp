// The application node registry: node numbers to application components.
#include "registry.h"

#include "application_layer.h"

#include <cstdio>

namespace layersim {

app_info App[max_app_nodes];
int tolm_registrations;

// Stays within the table: a name that is not "app" and a number from 0 to
// 9 gives no node record, and a registration beyond the table fills none
// (an index past the table would be worse than none); the count goes on.
int tolm_register_node(Component *app)
{
    int k = tolm_registrations;
    int n;
    if (k < max_app_nodes) {
        App[k].AppLayer = static_cast<APPConnectiont *>(app);
        if (std::sscanf(app->co_name, "app%d", &n) == 1 && n >= 0 && n < max_app_nodes)
            App[n].AppIndex = k;
    }
    tolm_registrations++;
    if (tolm_registrations < max_app_nodes) {
        App[tolm_registrations].pm = 0;
        App[tolm_registrations].width = App[tolm_registrations].height = -1;
    }
    return 0;
}

void tolm_forget_nodes()
{
    for (app_info &a : App)
        a = app_info{nullptr, 0, 0, nullptr, -1, -1};
    tolm_registrations = 0;
}

} // namespace layersim
