// Random number generator: 4.3BSD random(3) under the simulator's own names.
// Type 0 is a linear congruential generator; types 1 to 4 are additive
// feedback generators x^deg + x^sep + 1 over deg state words. All state
// arithmetic is modulo 2^32.
#include "random.h"

#include "log.h"

#include <array>
#include <cstdio>

namespace layersim {

constexpr int max_types = 5;
constexpr std::array<int, max_types> degrees = {0, 7, 15, 31, 63};
constexpr std::array<int, max_types> seps = {0, 3, 1, 3, 1};
constexpr int default_type = 3;
constexpr int default_deg = 31;

static std::int32_t lcg(std::int32_t x)
{
    return static_cast<std::int32_t>(1103515245u * static_cast<std::uint32_t>(x) + 12345u);
}

// The default table: word 0 is the type, the state words are the published
// table, which is what seeding type 3 with 1 leaves (the 310 discarded draws
// bring the rear pointer back to word 0, so word 0 is just the type).
static constexpr std::array<std::int32_t, default_deg + 1> initial_table()
{
    std::array<std::int32_t, default_deg + 1> t{};
    t[0] = default_type;
    std::uint32_t s[default_deg];
    s[0] = 1;
    for (int i = 1; i < default_deg; i++)
        s[i] = 1103515245u * s[i - 1] + 12345u;
    int f = seps[default_type], r = 0;
    for (int n = 0; n < 10 * default_deg; n++) {
        s[f] += s[r];
        if (++f >= default_deg) {
            f = 0;
            ++r;
        } else if (++r >= default_deg) {
            r = 0;
        }
    }
    for (int i = 0; i < default_deg; i++)
        t[i + 1] = static_cast<std::int32_t>(s[i]);
    return t;
}

static std::array<std::int32_t, default_deg + 1> randtbl = initial_table();

static std::int32_t *state = &randtbl[1];
static std::int32_t *fptr = &randtbl[1 + seps[default_type]];
static std::int32_t *rptr = &randtbl[1];
static std::int32_t *end_ptr = &randtbl[1 + default_deg];
static int rand_type = default_type;
static int rand_deg = default_deg;
static int rand_sep = seps[default_type];

static std::int32_t add(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

void Tolm_srandom(std::uint32_t seed)
{
    state[0] = static_cast<std::int32_t>(seed);
    if (rand_type == 0)
        return;
    for (int i = 1; i < rand_deg; i++)
        state[i] = lcg(state[i - 1]);
    fptr = &state[rand_sep];
    rptr = &state[0];
    for (int i = 0; i < 10 * rand_deg; i++)
        Tolm_random();
}

std::int32_t Tolm_random()
{
    if (rand_type == 0) {
        state[0] = lcg(state[0]) & 0x7fffffff;
        return state[0];
    }
    *fptr = add(*fptr, *rptr);
    std::int32_t result = static_cast<std::int32_t>(static_cast<std::uint32_t>(*fptr) >> 1);
    if (++fptr >= end_ptr) {
        fptr = state;
        ++rptr;
    } else if (++rptr >= end_ptr) {
        rptr = state;
    }
    return result;
}

// Word 0 of the current table: the type, and for types 1 to 4 the position
// of the rear pointer, so that setstate can resume where the table was left.
static void record_position()
{
    state[-1] = rand_type == 0 ? 0
                               : static_cast<std::int32_t>(max_types * (rptr - state) + rand_type);
}

static void use_type(int type)
{
    rand_type = type;
    rand_deg = degrees[type];
    rand_sep = seps[type];
}

std::int32_t *initstate(std::uint32_t seed, std::int32_t *table, int n)
{
    std::int32_t *previous = &state[-1];
    record_position();
    if (n < 8) {
        flush_trace();
        std::fprintf(stderr,
                     "initstate: not enough state (%d bytes) with which to do jack; ignored.\n", n);
        return nullptr;
    }
    use_type(n < 32 ? 0 : n < 64 ? 1 : n < 128 ? 2 : n < 256 ? 3 : 4);
    state = table + 1;
    end_ptr = state + rand_deg;
    Tolm_srandom(seed);
    record_position();
    return previous;
}

std::int32_t *setstate(std::int32_t *table)
{
    std::int32_t *previous = &state[-1];
    int type = table[0] % max_types;
    int rear = table[0] / max_types;
    record_position();
    if (type >= 0 && type < max_types)
        use_type(type);
    else {
        flush_trace();
        std::fprintf(stderr, "setstate: state info has been munged; not changed.\n");
    }
    state = table + 1;
    if (rand_type != 0) {
        // A damaged word could name a rear position outside the state; keep
        // the pointers inside it.
        rear = ((rear % rand_deg) + rand_deg) % rand_deg;
        rptr = &state[rear];
        fptr = &state[(rear + rand_sep) % rand_deg];
    }
    end_ptr = state + rand_deg;
    return previous;
}

} // namespace layersim
