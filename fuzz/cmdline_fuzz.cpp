// libFuzzer target: arbitrary bytes as a command line (arguments separated
// by line breaks or zero bytes), and each argument as a parameter value
// given to every input routine.
#include "component.h"
#include "event.h"
#include "param.h"
#include "run.h"
#include "sim.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace layersim;

// Prints what broke and aborts, so libFuzzer records the input as a crash.
static void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

static void feed_input_routines(const char *text)
{
    // Each argument gets a zeroed Component and Param, so no routine sees state left by an earlier
    // argument.
    Component c{};
    Param p{};
    param_input_int(&p, text, &c);
    param_input_double(&p, text, &c);
    param_input_bool(&p, text, &c);
    check(p.u.i == 0 || p.u.i == 1, "bool input gives 0 or 1");
    param_input_name(&p, text, &c);
    check(c.co_name[sizeof c.co_name - 1] == '\0', "names stay terminated");
    param_input_string(&p, text, &c);
    make_string_text(&c, &p);
    make_short_string_text(&c, &p);
    // Releases what p.u.p holds after the string routines, before the union is reset to 0 as the
    // enum's starting value.
    std::free(p.u.p);
    static const char *const kinds[] = {"random", "burst", "periodic"};
    p.u.i = 0;
    param_input_enum_helper(&p, text, &c, kinds, 3);
    make_enum_text_helper(&c, &p, kinds, 3);
    check(get_number_from_string(text) >= 0, "node numbers are never negative");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> words(1, "layersim");
    std::string word;
    // A line break or zero byte ends a word, and at most 16 words are kept, counting the program
    // name: "a\nb" gives layersim, a, b.
    for (std::size_t i = 0; i < size && words.size() < 16; i++) {
        if (data[i] == '\n' || data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    // The last word is added only while there is room; once 16 words are reached, the remaining
    // bytes are ignored.
    if (words.size() < 16)
        words.push_back(word);
    std::vector<char *> argv;
    for (auto &w : words) {
        // These pointers stay valid because words is not resized after this loop.
        argv.push_back(w.data());
        feed_input_routines(w.c_str());
    }
    argv.push_back(nullptr);

    CommandLine cl = parse_command_line(int(words.size()), argv.data());
    if (cl.kind == CommandLine::HEADLESS) {
        check(cl.stop_usecs <= max_stop_usecs, "stop time within the clock");
        check(usecs_to_ticks(cl.stop_usecs) <= max_stop_ticks, "stop time converts within the clock");
        // Within this bound, a stop time converts to exactly 1000 ticks per microsecond minus one,
        // so 5 becomes 4999, and zero stays zero.
        if (cl.stop_usecs <= 48000000000000)
            check(usecs_to_ticks(cl.stop_usecs) == (cl.stop_usecs ? cl.stop_usecs * 1000u - 1 : 0),
                  "stop time converts to 1000u - 1 ticks");
        bool world_given = false;
        for (char *w : argv)
            world_given |= w && cl.world == w;
        check(world_given, "the world file is one of the arguments");
    }
    return 0;
}
