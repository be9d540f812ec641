// The component type table: maps a world file's type name to the type's
// action routine and icon routine. Each protocol type adds its entry here.
#include "component.h"

#include "application_layer.h"
#include "display.h"
#include "dlc_layer.h"
#include "link.h"
#include "physical_layer.h"
#include "tcp_layer.h"

#include <cstring>

namespace layersim {

Component_type component_types[] = {
    {"APPLICATION_LAYER_TYPE", APP_CLASS, application_layer_action, icon_app},
    {"TCP_LAYER_TYPE", TCP_CLASS, tcp_layer_action, icon_tcp},
    {"DLC_LAYER_TYPE", DLC_CLASS, dlc_layer_action, icon_dlc},
    {"PHYSICAL_LAYER_TYPE", PHY_CLASS, physical_layer_action, icon_phy},
    {"LINK_TYPE", LINK_CLASS, link_action, icon_link},
    {"", 0, nullptr, nullptr},
};

const Component_type *find_component_type(const char *type_name)
{
    for (const Component_type *t = component_types; t->_typename[0]; t++)
        if (std::strcmp(t->_typename, type_name) == 0)
            return t;
    return nullptr;
}

} // namespace layersim
