// Program entry: the command line, then the headless loop or the graphical
// front end.
#include "main.h"

#include "clock.h"
#include "file.h"
#include "list.h"
#include "log.h"
#include "run.h"
#include "sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace layersim {

void usage(char **argv)
{
    std::printf("Usage: %s -x -s <seed> worldfile stoptime\n", argv[0]);
    std::printf("   or: %s [-s seed] [worldfile [stoptime]]\n", argv[0]);
    std::printf("   or: %s -h          -- show this message\n", argv[0]);
    std::exit(1);
}

int get_argv(int *argc, char **argv)
{
    CommandLine cl = parse_command_line(*argc, argv);
    switch (cl.kind) {
    case CommandLine::GRAPHICAL:
        return 0;
    case CommandLine::USAGE:
        usage(argv);
    default:
        break;
    }
    M.doX = 0;
    const char *slash = std::strrchr(argv[0], '/');
    M.pr_name = slash ? const_cast<char *>(slash + 1) : argv[0];
    if (cl.kind == CommandLine::BAD_SEED) {
        std::fprintf(stderr, "%s: seed '%s' is not a whole decimal number\n", M.pr_name,
                     cl.bad_text);
        usage(argv);
    }
    if (cl.kind == CommandLine::BAD_STOPTIME) {
        std::fprintf(stderr,
                     "%s: stoptime '%s' is not a whole number of microseconds from 0 to 4294967\n",
                     M.pr_name, cl.bad_text);
        usage(argv);
    }

    seed_simulator(cl.seed);
    M.filename = argv[4];
    M.stoptime = usecs_to_ticks(cl.stop_usecs);

    lq_delete(M.comps);  // the empty network made at start-up
    M.comps = read_world(M.filename);
    if (!M.comps) {
        trace_text("Unable to load file %s\n", M.filename);
        std::exit(1);
    }
    trace_text("File %s loaded\n", M.filename);
    return 1;
}

void start_tk(int, char **argv)
{
    std::fprintf(stderr,
                 "%s: this build has no graphical front end yet; run it headless:\n"
                 "    %s -x -s seed worldfile stoptime\n",
                 argv[0], argv[0]);
    std::exit(1);
}

int layersim_main(int argc, char **argv)
{
    init_tolm();
    init_simulator();
    // The graphical mode seeds here; a headless run seeds once its command
    // line is read, and "-h" only prints the usage lines.
    bool graphical =
        argc < 2 || (std::strcmp(argv[1], "-x") != 0 && std::strcmp(argv[1], "-h") != 0);
    if (graphical)
        seed_simulator(M.seed ? M.seed : int(std::time(nullptr)));
    get_argv(&argc, argv);
    if (M.doX)
        start_tk(argc, argv);
    sim_reset(M.comps);
    sim_start(M.comps);
    return run_headless();
}

} // namespace layersim
