// Runs a fuzz target over corpus files without libFuzzer: each argument is
// a file or a directory of files, each file one input. Used by the tests to
// replay the committed corpus under the sanitizers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
// Present when the program is built with a sanitizer.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

int main(int argc, char **argv)
{
    // The traces and diagnostics of whole runs are not wanted here; the
    // sanitizers' reports and the summary still reach the real stderr.
    int report_fd = dup(2);
    if (__sanitizer_set_report_fd)
        __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<std::intptr_t>(report_fd)));
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
        return 2;
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; i++) {
        if (fs::is_directory(argv[i])) {
            for (const auto &e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file())
                    inputs.push_back(e.path());
        } else {
            inputs.push_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path &p : inputs) {
        std::ifstream in(p, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
    dprintf(report_fd, "replayed %zu inputs\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
