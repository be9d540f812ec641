// The component type table, and the management events that every type
// answers alike.
#include "comptypes.h"

#include "application_layer.h"
#include "display.h"
#include "dlc_layer.h"
#include "link.h"
#include "log.h"
#include "physical_layer.h"
#include "router.h"
#include "tcp_layer.h"

#include <cstring>

namespace layersim {

// The table holds each type's routines on the generic record; these adapt
// the types' own routines, which take and give their own records.
template <typename F> struct record_of;
// Takes R out of a release routine's type void(*)(R *): for app_release, R is APPConnectiont.
template <typename R> struct record_of<void (*)(R *)> {
    using type = R;
};

// The type's create returns its own record. That pointer converts implicitly to its Component
// base.
template <auto create> static Component *create_as(const char *name)
{
    return create(name);
}

// Casts the generic record down to the type's own. This holds only for a component made by the
// same entry's create.
template <auto release> static void release_as(Component *c)
{
    release(static_cast<typename record_of<decltype(release)>::type *>(c));
}

// Indexed by type: each type's entry sits at its type number.
// clang-format off
Component_type component_types[] = {
    {"APPLICATION_LAYER_TYPE", APP_CLASS, application_layer_action, icon_app,
     create_as<cn_create>, release_as<app_release>, {1, 1, {TCP_CLASS}}, app_hops, "APP layer"},
    {"TCP_LAYER_TYPE", TCP_CLASS, tcp_layer_action, icon_tcp, create_as<tcp_create>,
     release_as<tcp_release>, {2, 2, {APP_CLASS, DLC_CLASS}}, tcp_hops, "TCP layer"},
    {"DLC_LAYER_TYPE", DLC_CLASS, dlc_layer_action, icon_dlc, create_as<dlc_create>, nullptr,
     {2, 2, {TCP_CLASS, PHY_CLASS}}, dlc_hops, "DLC layer"},
    {"PHYSICAL_LAYER_TYPE", PHY_CLASS, physical_layer_action, icon_phy, create_as<phy_create>,
     release_as<phy_release>, {0, 2, {LINK_CLASS, DLC_CLASS}}, phy_hops, "Physical layer"},
    {"LINK_TYPE", LINK_CLASS, link_action, icon_link, create_as<link_create>, release_as<link_release>,
     {2, 1, {PHY_CLASS}}, link_hops, "Link layer"},
    {"ROUTER_TYPE", PHY_CLASS, router_action, icon_router, create_as<router_create>,
     release_as<router_release>, {0, 1, {LINK_CLASS}}, router_hops, "Router"},
    {"", 0, nullptr, nullptr, nullptr, nullptr, {}, nullptr, nullptr},
};
// clang-format on

const Component_type *find_component_type(const char *type_name)
{
    // A linear scan up to the sentinel entry, whose name is empty. An unknown name gives null.
    for (const Component_type *t = component_types; t->_typename[0]; t++)
        if (std::strcmp(t->_typename, type_name) == 0)
            return t;
    return nullptr;
}

// Writes the type's trace name, the event code in hex, then the component's name and class.
void write_event_line(const Component_type &t, const Component *cn, Evtype type)
{
    trace_at(V_EVENT, "%s Event %x  %s %d \n", t.trace_name, unsigned(type), cn->co_name,
              cn->co_class);
}

// Every case except EV_CREATE reads cn, so cn must be a live component of type t for those events.
caddr_t manage_component(const Component_type &t, Component *src, Component *cn, Evtype type,
                         caddr_t arg)
{
    switch (type) {
    case EV_CREATE:
        // For EV_CREATE, arg carries the new component's name.
        return as_result(t.create(arg));
    case EV_DELETE:
        // An entry may have no release routine: the DLC entry's is null. Such a component only
        // goes through comp_delete.
        if (t.release)
            t.release(cn);
        comp_delete(cn);
        // After comp_delete, the result must not be dereferenced.
        return as_result(cn);  // the address only: the record is gone
    case EV_RESET:
    case EV_START:
    case EV_ROUTE:
        return as_result(cn);
    case EV_NEIGHBOR:
        // The entry's neighbor limits decide which neighbors are accepted. The DLC entry's {2, 2,
        // {TCP_CLASS, PHY_CLASS}} matches the explicit add_neighbor call in the older DLC action.
        return as_result(attach_neighbor(cn, reinterpret_cast<Component *>(arg), t.neighbors));
    case EV_UNNEIGHBOR:
        return as_result(remove_neighbor(cn, reinterpret_cast<Component *>(arg)));
    case EV_HOPS:
        // last_hop(arg) gives the component the route came from. The type's hops routine picks the
        // next components from it.
        return as_result(t.hops(cn, last_hop(arg)));
    case EV_UPDATE_ROUTES:
        // Only the viewer acts here. The component itself is unchanged.
        display().update_track(src, cn);
        return as_result(cn);
    default:
        return nullptr;
    }
}

} // namespace layersim
