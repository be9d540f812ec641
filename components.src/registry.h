// The application node registry: ties the node numbers of application
// components ("app%d") to the components, and holds each node's
// received-image state.
#pragma once

namespace layersim {

struct APPConnectiont;
struct Component;

constexpr int max_app_nodes = 10;

struct app_info {
    APPConnectiont *AppLayer;  // record k: the (k+1)-th registered application
    int AppIndex;              // record n: the registration slot of node n
    unsigned long pm;          // node n's copy of its received image (X pixmap), 0: none
    void *tk_w;                // not set
    int width;                 // size of pm; -1 while there is no copy
    int height;
};

// App[App[n].AppIndex].AppLayer is the application component of node n.
extern app_info App[max_app_nodes];
// Registrations so far; never reset.
extern int tolm_registrations;

// Every application component registers itself when it is created.
int tolm_register_node(Component *app);
// Empties the registry: for a front end that frees a network before it
// loads the next, whose components would otherwise be found through
// records of the freed ones.
void tolm_forget_nodes();

} // namespace layersim
