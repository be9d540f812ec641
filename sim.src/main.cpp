// Program entry: the command line, then the headless loop or the graphical
// front end.
#include "main.h"

#include "clock.h"
#include "file.h"
#include "list.h"
#include "log.h"
#include "results.h"
#include "run.h"
#include "sim.h"
#include "tolm.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <tcl.h>
#include <tk.h>
#include <unistd.h>
#include <vector>

namespace layersim {

// Shared by usage and help, which both end the process after it; argv[0] is printed as given, path
// included, unlike the name get_argv puts in front of its error lines.
static void print_usage_lines(char **argv)
{
    std::printf("Usage: %s -x -s <seed> worldfile stoptime\n", argv[0]);
    std::printf("   or: %s [-s seed] [worldfile [stoptime]]\n", argv[0]);
    std::printf("   or: %s -h          -- show this message\n", argv[0]);
}

// Never returns, which get_argv relies on: every malformed-line case calls it last, and the USAGE
// case has no break before HELP.
void usage(char **argv)
{
    print_usage_lines(argv);
    std::exit(1);
}

[[noreturn]] static void help(char **argv)
{
    print_usage_lines(argv);
    std::printf(
        "\n"
        "  -x           run without a display: the components' trace lines go to\n"
        "               standard output, the seed line and diagnostics to standard error\n"
        "  -s seed      seed of the random number generator, a whole decimal number\n"
        "               (-2147483648 to 2147483647); the same seed gives the same run.\n"
        "               Without -x it is optional, and the clock gives one\n"
        "  worldfile    the network to simulate: its nodes, links, parameters and\n"
        "               graph windows (examples in worlds/; how to write one in\n"
        "               docs/world-files.md)\n"
        "  stoptime     simulated time to run, in microseconds (0 to 9223372036854775,\n"
        "               about 292 years)\n"
        "\n"
        "Options of a headless run, anywhere on the line (a word \"--\" ends them, so\n"
        "that a world file's name may begin with '-'):\n"
        "  --trace=none           run without writing the trace (the world file's\n"
        "                         messages and the end of the run are still written)\n"
        "  --summary[=FILE]       after the run, what each connection and link did,\n"
        "                         on standard error or in FILE; FILE - is standard\n"
        "                         output, after the trace (./- is a file named -)\n"
        "  --summary-format=text|json\n"
        "                         the summary for people (text) or programs (json)\n"
        "  --summary-compact      the text summary as totals, a line per connection and\n"
        "                         the links that queued or lost frames (the form it\n"
        "                         takes from 5 connections on)\n"
        "  --summary-detail       the text summary with each connection's full account,\n"
        "                         however many there are\n"
        "  --pcap FILE            a packet capture of every frame the links carry, for\n"
        "                         tcpdump or Wireshark (node n is 10.0.0.n, port 10000+n);\n"
        "                         through routers, each frame on the first link it crosses\n"
        "  --pcap-link LINK       capture the frames LINK carries instead (repeatable)\n"
        "  --log-params DIR       the parameter log: DIR/sim_log.<pid>, with the values\n"
        "                         of the parameters the world file marks (pflags 0x40),\n"
        "                         or else each congestion window, received count and\n"
        "                         queue of a link with a bandwidth\n"
        "  --series FILE          a time series, CSV lines time_s,object,field,value: at\n"
        "                         each step, every connection's goodput_mbps (over the\n"
        "                         step), cwnd_bytes and srtt_us, and every direction of a\n"
        "                         link with a bandwidth (LINK.FROM): queue_frames, drops\n"
        "                         and utilisation over the step\n"
        "  --interval MS          the series' step, in ms (default 100)\n"
        "  --quiet                no progress line\n"
        "  --print-routes         before the run, every route entry on standard error:\n"
        "                         component, node, link, and whether a route line or\n"
        "                         \"route auto\" made it (with its path's links and delay)\n"
        "\n"
        "  --help       show this message\n"
        "  --version    show the version\n"
        "\n"
        "Without -x a window opens; it needs a display (DISPLAY).\n"
        "A headless run that goes on for more than a few seconds shows a progress line\n"
        "on standard error when that is a terminal (and standard output is not, unless\n"
        "the trace is off): the simulated time, its share of the stop time, events per\n"
        "second and the time left. It is erased at the end.\n"
        "A run costs time in proportion to its TCPs x the simulated time / their timer\n"
        "granularity (every TCP ticks, idle or not: 20000 ticks a simulated second at\n"
        "the default 0.05 ms), plus its traffic (a few events for every frame at every\n"
        "layer and link it crosses). A tick takes some tens of nanoseconds: two idle\n"
        "TCPs at the coarsest granularity take minutes to reach the longest stop time.\n"
        "Exit status: 0 when the run ended; 1 for a usage error, a world file that\n"
        "cannot be read or a trace, summary, capture or parameter log that cannot be\n"
        "written; 128 + the signal number when SIGINT, SIGTERM or SIGHUP stopped the run.\n");
    // The status tells whether the help text was written: when flush_trace reports that standard
    // output could not be written, the exit status is 1 rather than 0.
    std::exit(flush_trace() ? 0 : 1);
}

// The command line of a headless run, for what is written after it.
static CommandLine headless_run;

// Parses the line once more (layersim_main has already parsed it for the seed) and maps each kind
// to an action: graphical returns 0 at once; usage, help and version exit; each malformed headless
// kind prints one line naming the problem and exits through usage; a well-formed headless line is
// set up in full, from the seed to the loaded network, before 1 is returned.
int get_argv(int *argc, char **argv)
{
    CommandLine cl = parse_command_line(*argc, argv);
    // The name used in messages is argv[0] after its last slash: "/usr/local/bin/layersim" gives
    // "layersim", and an argv[0] with no slash is used whole.
    const char *slash = std::strrchr(argv[0], '/');
    const char *name = slash ? slash + 1 : argv[0];
    switch (cl.kind) {
    case CommandLine::GRAPHICAL:
        return 0;
    case CommandLine::USAGE:
        // What is wrong, in one line, before the lines that say what is right.
        if (cl.problem) {
            // With bad_text, the offending word is quoted after the problem on the same line.
            if (cl.bad_text)
                std::fprintf(stderr, "%s: %s '%s'\n", name, cl.problem, cl.bad_text);
            else
                std::fprintf(stderr, "%s: %s\n", name, cl.problem);
        }
        // usage never returns, so control does not fall through into the help case below.
        usage(argv);
    case CommandLine::HELP:
        help(argv);
    case CommandLine::VERSION:
        std::printf("layersim %s\n", LAYERSIM_VERSION);
        // Like help, exits 0 only when flush_trace reports that the version line was written.
        std::exit(flush_trace() ? 0 : 1);
    // GRAPHICAL, USAGE, HELP and VERSION have all left by now; any other kind goes on to the
    // checks below, and what passes them is set up as a headless run.
    default:
        break;
    }
    // Clearing doX is what makes layersim_main skip start_tk; it is done before the checks below,
    // which all exit anyway.
    M.doX = 0;
    // pr_name points into argv[0], which lives as long as the process, so no copy is made.
    M.pr_name = const_cast<char *>(name);
    if (cl.kind == CommandLine::NO_SEED) {
        std::fprintf(stderr, "%s: the seed is missing\n", M.pr_name);
        usage(argv);
    }
    if (cl.kind == CommandLine::BAD_SEED) {
        std::fprintf(stderr, "%s: seed '%s' is not a whole decimal number\n", M.pr_name,
                     cl.bad_text);
        usage(argv);
    }
    if (cl.kind == CommandLine::BAD_OPTION) {
        std::fprintf(stderr, "%s: unknown option '%s'\n", M.pr_name, cl.bad_text);
        usage(argv);
    }
    if (cl.kind == CommandLine::BAD_VALUE) {
        std::fprintf(stderr, "%s: option '%s' %s\n", M.pr_name, cl.bad_text, cl.problem);
        usage(argv);
    }
    if (cl.kind == CommandLine::BAD_STOPTIME) {
        std::fprintf(stderr,
                     "%s: stoptime '%s' is not a whole number of microseconds from 0 to %llu\n",
                     M.pr_name, cl.bad_text, max_stop_usecs);
        usage(argv);
    }

    // Seeded only once every check has passed, so a malformed line exits without touching the
    // generator; the graphical mode seeds in layersim_main instead.
    seed_simulator(cl.seed);
    M.filename = const_cast<char *>(cl.world);
    // With a tick of one nanosecond, the longest stop time the help allows, 9223372036854775 us,
    // is 9223372036854775000 ticks, just under 2^63.
    M.stoptime = usecs_to_ticks(cl.stop_usecs);
    std::string error;
    // The outputs are opened before the world file is read, so one that cannot be opened ends the
    // run with status 1 before any loading work is done.
    if (!open_run_outputs(cl.outputs, &error)) {
        // Whatever standard output holds is written first, so the error line on standard error
        // comes after it in the combined order.
        flush_trace();
        std::fprintf(stderr, "%s: %s\n", M.pr_name, error.c_str());
        std::exit(1);
    }
    // Kept whole for layersim_main, which after the run hands its world name, seed and stop time
    // to finish_run_outputs.
    headless_run = cl;

    // Freed before read_world assigns M.comps, which would otherwise lose the only pointer to it.
    lq_delete(M.comps);  // the empty network made at start-up
    // Stop signals are caught only while the world file is read; a signal that arrives then ends
    // the process once read_world returns, with 128 plus its number, 130 for SIGINT (2).
    catch_stop_signals(true);
    M.comps = read_world(M.filename);
    if (int sig = stop_requested()) {
        flush_trace();
        std::exit(128 + sig);
    }
    catch_stop_signals(false);
    // A null network means the file could not be loaded; the message goes out through trace_text
    // rather than standard error, and the status is 1.
    if (!M.comps) {
        trace_text("Unable to load file %s\n", M.filename);
        std::exit(1);
    }
    trace_text("File %s loaded\n", M.filename);
    // Tracing is turned off only after the "loaded" line, so that line is written even under
    // --trace=none.
    if (cl.outputs.no_trace)
        trace_enable(false);
    // Declared in the if itself: it hides the earlier error string and lives only for this check.
    if (std::string error; !start_run_outputs(M.comps, &error)) {
        // As above, standard output goes out before the message on standard error.
        flush_trace();
        std::fprintf(stderr, "%s: %s\n", M.pr_name, error.c_str());
        std::exit(1);
    }
    // Only for a person watching: a terminal that is not also receiving
    // the trace.
    show_progress(!cl.outputs.quiet && isatty(STDERR_FILENO) &&
                  (cl.outputs.no_trace || !isatty(STDOUT_FILENO)));
    // 1 tells the caller the run is headless and its world is loaded.
    return 1;
}

// The program name and at most 38 arguments reach the script.
constexpr int max_kept_args = 39;

static bool readable(const std::string &path)
{
    // Tests read permission with access(), which uses the process's real user and group IDs.
    return access(path.c_str(), R_OK) == 0;
}

// The directory of the running program, from /proc; empty when unknown.
static std::string program_dir()
{
    std::vector<char> buf(PATH_MAX);
    // One byte is kept back from the buffer; readlink writes no terminating null, so n is used as
    // the length instead, and a failure or empty result gives "".
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return "";
    std::string exe(buf.data(), std::size_t(n));
    // Everything before the last slash: "/opt/ls/bin/layersim" gives "/opt/ls/bin".
    return exe.substr(0, exe.rfind('/'));
}

// The script directory of an installed program, relative to the program's
// own directory; the build passes the one its install rules use.
#ifndef LAYERSIM_INSTALLED_SCRIPT_DIR
#define LAYERSIM_INSTALLED_SCRIPT_DIR "../share/layersim"
#endif

// Where the front-end script is: TOLM_LIBRARY when set; otherwise the
// script that belongs to this program, next to it in the source tree it was
// built from (build/layersim) or where it is installed.
static std::string script_dir()
{
    // Taken as is, without checking that sim.tcl is there; start_tk reports a missing script.
    if (const char *env = std::getenv("TOLM_LIBRARY"))
        return env;
    // Tried in order, the first with a readable sim.tcl winning: the source tree beside a build
    // directory, the installed location, the source directory the build names, and last a path
    // relative to the working directory.
    std::vector<std::string> candidates;
    std::string here = program_dir();
    if (!here.empty()) {
        candidates.push_back(here + "/../defaults/sim.src");
        candidates.push_back(here + "/" LAYERSIM_INSTALLED_SCRIPT_DIR);
    }
#ifdef LAYERSIM_SOURCE_SCRIPT_DIR
    candidates.push_back(LAYERSIM_SOURCE_SCRIPT_DIR);
#endif
    candidates.push_back("../defaults/sim.src");
    for (const std::string &dir : candidates)
        if (readable(dir + "/sim.tcl"))
            return dir;
    // When none holds the script, the first candidate is returned and start_tk's message names its
    // sim.tcl; with program_dir unknown that is the build's source directory or the relative path.
    return candidates.front();
}

// Passed to Tk_MainEx, which calls it once the interpreter exists; a failing Tk_Init exits with
// status 1 and a hint instead of returning TCL_ERROR.
static int Tcl_AppInit(Tcl_Interp *interp)
{
    if (Tcl_Init(interp) != TCL_OK)
        return TCL_ERROR;
    if (Tk_Init(interp) != TCL_OK) {
        std::fprintf(stderr,
                     "layersim: cannot open the display: set DISPLAY or use -x for a headless run\n");
        std::exit(1);
    }
    // Tolm_Init's status is what Tk_MainEx receives.
    return Tolm_Init(interp);
}

void start_tk(int argc, char **argv)
{
    // Static so that M.libDir and the script path handed to Tk stay valid for the rest of the
    // process; both are computed on the first call only.
    static std::string dir = script_dir();
    static std::string script = dir + "/sim.tcl";
    M.libDir = dir.data();
    if (!readable(script)) {
        std::fprintf(stderr,
                     "Cannot find the script file %s. \n  Did you set the TOLM_LIBRARY "
                     "environment variable correctly?\n",
                     script.c_str());
        // Status 2 for a missing script, apart from the 1 of usage and display errors.
        std::exit(2);
    }
    // Tk reads options of its own from the script's arguments ("-s" would be
    // taken for "-sync"); "--" ends them, and Tk drops it.
    std::vector<char *> args{argv[0], script.data(), const_cast<char *>("--")};
    // The script's arguments are capped: with 50 arguments, argv[1] to argv[38] are passed on and
    // the rest are dropped.
    for (int i = 1; i < argc && i < max_kept_args; i++)
        args.push_back(argv[i]);
    // The null ends the vector as an argv is ended; the count passed below leaves it out.
    args.push_back(nullptr);
    // Tk_MainEx runs the front end; the exit after it keeps start_tk from returning should
    // Tk_MainEx ever come back.
    Tk_MainEx(int(args.size()) - 1, args.data(), Tcl_AppInit, Tcl_CreateInterp());
    std::exit(0);
}

// The seed of a graphical run: "-s seed" first on the command line, or the
// current time.
static int graphical_seed(int argc, char **argv)
{
    // Only "-s" as the very first argument counts: "-s 42 w.world" seeds with 42, while "w.world
    // -s 42" falls back to the clock.
    if (argc >= 3 && std::strcmp(argv[1], "-s") == 0) {
        errno = 0;
        char *end;
        long v = std::strtol(argv[2], &end, 10);
        // Accepted only without overflow, with at least one digit, nothing after the number and a
        // value within int: "12x", "" and "3000000000" are all refused and the clock is used.
        if (!errno && !*end && end != argv[2] && v >= INT_MIN && v <= INT_MAX)
            return int(v);
    }
    // The current time in seconds, narrowed to int.
    return int(std::time(nullptr));
}

// Sets up in a fixed order: trace output, the Tcl side and the simulator, then the seed and the
// command line; a graphical run leaves through start_tk, while a headless one is reset, started
// and run, and finish_run_outputs' result is returned.
int layersim_main(int argc, char **argv)
{
    start_trace_output();
    init_tolm();
    init_simulator();
    // The graphical mode seeds here; a headless run seeds once its command
    // line is read, and "-h", "--help" and "--version" only print.
    if (parse_command_line(argc, argv).kind == CommandLine::GRAPHICAL)
        seed_simulator(M.seed ? M.seed : graphical_seed(argc, argv));
    get_argv(&argc, argv);
    // get_argv clears doX for a headless line only; a graphical line leaves it as it was.
    if (M.doX)
        start_tk(argc, argv);  // does not return
    // Headless: what the loading wrote goes out first, from this thread.
    // Without a trace there is next to nothing for a writer to do.
    flush_trace();
    if (!headless_run.outputs.no_trace)
        start_trace_thread();
    // Reset, then started, both on the network read_world returned.
    sim_reset(M.comps);
    sim_start(M.comps);
    // The loop's status is passed to finish_run_outputs together with the command line kept in
    // headless_run.
    int status = run_headless();
    return finish_run_outputs(status, M.comps, headless_run.world, headless_run.seed,
                              headless_run.stop_usecs);
}

} // namespace layersim
