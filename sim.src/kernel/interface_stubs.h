// Routines the system's interfaces name but nothing in the simulator calls
// (sim.src/kernel/interface_stubs.cpp); declared where their interface lives, or here.
#pragma once

namespace layersim {

struct list;

// There is no world file writer: these accept their arguments, write
// nothing and report success.
int save_world(list *comps, const char *filename, list *routes);
int save_snapshot(list *comps, const char *filename, list *routes);
int save_whatever(list *comps, const char *filename, int snapshot, list *routes);
int create_PS_file(list *comps, const char *filename);

} // namespace layersim
