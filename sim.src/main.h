// Program entry: the command line, and the road to the headless loop or
// to the graphical front end.
#pragma once

namespace layersim {

// Reads the command line. Headless, it loads the world file and gives 1;
// graphical, it gives 0 and leaves the arguments to the front end. "-h" and
// malformed headless lines print the usage lines and exit with status 1.
int get_argv(int *argc, char **argv);
[[noreturn]] void usage(char **argv);
// Starts the graphical front end; never returns.
[[noreturn]] void start_tk(int argc, char **argv);
int layersim_main(int argc, char **argv);

} // namespace layersim
