/*
 * Runs a program as a child process with its standard output and error sent to files, then waits
 * for it and reads both back. start_program spawns it; finish_program, given the same two paths,
 * waits, turns the wait status into an exit code or a negated signal number, collects both files
 * and removes them. run_layersim joins the two for the LAYERSIM_BIN binary.
 */
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so the child inherits the test's environment.
extern char **environ;

namespace layersim::testing_support {

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

pid_t start_program(std::vector<std::string> argv, const std::string &out,
                    const std::string &err, const std::string &dir)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    // These pointers point into the strings of argv, a by-value copy that lives until posix_spawn
    // has returned.
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // args[0] is taken as a path; posix_spawn does no PATH search.
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

Outcome finish_program(pid_t pid, const std::string &out, const std::string &err)
{
    // -1000 marks a child that never started or was never reaped; the files are still read and
    // removed either way.
    Outcome o{-1000, "", ""};
    int ws = 0;
    if (pid >= 0) {
        pid_t got;
        // waitpid is called again whenever a signal interrupts it.
        while ((got = waitpid(pid, &ws, 0)) < 0 && errno == EINTR) {
        }
        if (got == pid)
            o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -WTERMSIG(ws);
    }
    o.out = slurp(out);
    o.err = slurp(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return o;
}

Outcome run_layersim(std::vector<std::string> args, const std::string &dir)
{
    // The output file names depend only on the test process's id.
    std::string base = testing::TempDir() + "layersim." + std::to_string(getpid());
    // Built in this order rather than by an insertion at the front, which
    // GCC 12's link-time optimiser takes for an overread of the literal.
    std::vector<std::string> argv{LAYERSIM_BIN};
    argv.insert(argv.end(), std::make_move_iterator(args.begin()),
                std::make_move_iterator(args.end()));
    return finish_program(start_program(argv, base + ".out", base + ".err", dir), base + ".out",
                          base + ".err");
}

} // namespace layersim::testing_support
