// The real program, run from the tests: its exit status and both streams.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace layersim::testing_support {

struct Outcome {
    int status;  // exit status, or -signal
    std::string out, err;
};

std::string slurp(const std::string &path);

// Starts argv[0] (a path) with standard output and error going to the given
// files, in dir when it is not empty; -1 when it cannot start.
pid_t start_program(std::vector<std::string> argv, const std::string &out,
                    const std::string &err, const std::string &dir = "");
// Waits for it, reads both files and removes them.
Outcome finish_program(pid_t pid, const std::string &out, const std::string &err);
// layersim with these arguments, run in dir when it is not empty.
Outcome run_layersim(std::vector<std::string> args, const std::string &dir = "");

} // namespace layersim::testing_support
