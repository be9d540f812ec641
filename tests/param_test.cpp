// Parameters: creation, the input routines' acceptance rules, the texts and
// their shared buffers.
#include "component.h"
#include "list.h"
#include "log.h"
#include "param.h"
#include "q.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <cstring>
#include <string>

namespace layersim {
namespace {

// Each test gets a component named tcp1 with an empty parameter queue. TearDown walks that queue,
// frees the text held by every parameter whose input routine is param_input_string, then deletes
// the queue.
class Params : public testing::Test {
protected:
    void SetUp() override
    {
        std::strcpy(comp.co_name, "tcp1");
        comp.co_params = q_create();
    }
    void TearDown() override
    {
        for (Param *p : chain<Param>(comp.co_params->q_head))
            if (p->p_input == param_input_string)
                std::free(p->u.p);
        lq_delete(comp.co_params);
    }
    // A parameter with no calc or text routines, only the given input routine, so the tests call
    // the text helpers directly.
    Param *make(const char *name, PFI input)
    {
        return param_init(&comp, name, nullptr, nullptr, nullptr, input, 0, 0x12, 0.0);
    }
    Component comp{};
};

// param_init appends at the tail and counts the queue in q_max. It keeps only the first 39
// characters of a 60-character name, starts the log number at 0 and stores the flags as passed.
TEST_F(Params, InitAppendsInOrderAndCutsLongNames)
{
    Param *a = make("Bit Rate (Mbits/s)", param_input_double);
    Param *b = make(std::string(60, 'n').c_str(), param_input_int);
    EXPECT_EQ(comp.co_params->q_head, reinterpret_cast<q_elt *>(a));
    EXPECT_EQ(comp.co_params->q_tail, reinterpret_cast<q_elt *>(b));
    EXPECT_EQ(a->p_next, b);
    EXPECT_EQ(comp.co_params->q_max, 2);
    EXPECT_EQ(std::string(b->p_name), std::string(39, 'n'));
    EXPECT_EQ(a->p_log, 0);
    EXPECT_EQ(a->p_flags, 0x12);
}

TEST_F(Params, InputAcceptanceTable)
{
    Param *p = make("x", nullptr);
    struct Case {
        PFI input;
        const char *text;
        int result;
        double value;            // u.i or u.d afterwards; the value starts at 99
        const char *diagnostic;  // on standard error, after "tcp1 0 x = "
    };
    // Integers outside 32 bits are refused rather than cut, and so are a leading plus sign and a
    // non-numeric word. Bools take t, true in any case, or any number that is not 0; every other
    // word is false.
    const Case cases[] = {
        // A number followed by text: what was read is kept, and said.
        {param_input_int, "  -12abc", 1, -12, "-12abc: only -12 was read"},
        {param_input_int, "1e3", 1, 1, "1e3: only 1 was read"},
        {param_input_int, "5.5", 1, 5, "5.5: only 5 was read"},
        {param_input_double, "1ms", 1, 1, "1ms: only 1 was read"},
        {param_input_double, "1%", 1, 1, "1%: only 1 was read"},
        {param_input_double, "0.02 and more", 1, 0.02, ""},  // the value is the first word
        {param_input_int, "42", 1, 42, ""},
        {param_input_int, "2147483647", 1, 2147483647, ""},
        {param_input_int, "-2147483648", 1, -2147483648.0, ""},
        {param_input_int, "", 0, 99, ""},  // no value: nothing to say
        {param_input_int, "abc", 0, 99, "abc is not a number, keeping 99"},
        {param_input_int, "+5", 0, 99, "+5 is not a number, keeping 99"},
        {param_input_int, "-", 0, 99, "- is not a number, keeping 99"},
        // Values that used to wrap around.
        {param_input_int, "4294967297", 0, 99, "4294967297 is out of range, keeping 99"},
        {param_input_int, "2147483648", 0, 99, "2147483648 is out of range, keeping 99"},
        {param_input_int, "-2147483649x", 0, 99, "-2147483649x is out of range, keeping 99"},
        {param_input_int, "99999999999999999999999 y", 0, 99,
         "99999999999999999999999 is out of range, keeping 99"},
        {param_input_double, ".5", 1, 0.5, ""},
        {param_input_double, " -2.25e1", 1, -22.5, ""},
        {param_input_double, "1e-400", 1, 0, ""},  // too small is 0
        {param_input_double, "-", 0, 99, "- is not a number, keeping 99"},
        {param_input_double, "x1", 0, 99, "x1 is not a number, keeping 99"},
        {param_input_double, "+1", 0, 99, "+1 is not a number, keeping 99"},
        {param_input_double, "nan", 0, 99, "nan is not a number, keeping 99"},
        // Either infinity is read, to be refused by the component as
        // "-inf" is; only a word that is all infinity counts.
        {param_input_double, "inf", 1, HUGE_VAL, ""},
        {param_input_double, "Infinity", 1, HUGE_VAL, ""},
        {param_input_double, "infinite", 0, 99, "infinite is not a number, keeping 99"},
        {param_input_double, "1e999", 0, 99, "1e999 is out of range, keeping 99"},
        {param_input_double, "-1e999", 0, 99, "-1e999 is out of range, keeping 99"},
        {param_input_bool, "t", 1, 1, ""},
        {param_input_bool, "True", 1, 1, ""},
        {param_input_bool, " TRUE", 1, 1, ""},
        {param_input_bool, "7", 1, 1, ""},
        {param_input_bool, "4294967296", 1, 1, ""},  // not 0 once cut to 32 bits
        {param_input_bool, "yes", 1, 0, ""},
        {param_input_bool, "0", 1, 0, ""},
        {param_input_bool, "F", 1, 0, ""},
    };
    // dbg_set_level returns the previous mask, which is put back at the end; DBG_FAULT is set so
    // that refusals reach standard error.
    int mask = dbg_set_level(DBG_FAULT);
    for (const Case &c : cases) {
        bool is_double = c.input == param_input_double;
        // The start value 99 is written through the member that the routine under test fills, so a
        // refused input can be seen to keep it.
        p->u.i = 99;
        if (is_double)
            p->u.d = 99;
        testing::internal::CaptureStderr();
        // Each routine returns 1 when it takes a value, even a partly read one, and 0 when it
        // keeps the old value.
        EXPECT_EQ(c.input(p, c.text, &comp), c.result) << c.text;
        std::string err = testing::internal::GetCapturedStderr();
        // Ints and doubles are both compared as double, so one table column serves both;
        // -2147483648 fits exactly.
        double got = is_double ? p->u.d : p->u.i;
        EXPECT_EQ(got, c.value) << c.text;
        // An empty diagnostic in the table means standard error must stay empty.
        std::string expected = *c.diagnostic ? std::string("tcp1 0 x = ") + c.diagnostic + "\n" : "";
        EXPECT_EQ(err, expected) << c.text;
    }
    dbg_set_level(mask);
}

TEST_F(Params, NameInputRenamesTheComponent)
{
    Param *p = make("Name", param_input_name);
    // A new name is copied into co_name and shown quoted by the short name text; a 60-character
    // name is cut to 39.
    EXPECT_EQ(param_input_name(p, "app7", &comp), 1);
    EXPECT_STREQ(comp.co_name, "app7");
    EXPECT_STREQ(make_short_name_text(&comp, p), "'app7'");
    param_input_name(p, std::string(60, 'z').c_str(), &comp);
    EXPECT_EQ(std::string(comp.co_name), std::string(39, 'z'));

    // A bare "param" line keeps the name; a name that is a number is taken
    // and asked about.
    int mask = dbg_set_level(DBG_FAULT);
    // A null err accepts any diagnostic as long as one is written; blank texts return 0 and leave
    // the name alone.
    struct Case {
        const char *text;
        int result;
        const char *name, *err;
    } const cases[] = {
        {"", 0, "tcp1", ""},
        {"   ", 0, "tcp1", ""},
        {"1000", 1, "1000",
         "tcp1 0 Name = 1000 is a number: is the line with the component's name missing? (the "
         "values after it then set the parameters after theirs)\n"},
        {"155.52", 1, "155.52", nullptr},
        {"link9", 1, "link9", ""},
        {"inf", 1, "inf", ""},
        {"0x1f", 1, "0x1f", ""},
        {"2nd", 1, "2nd", ""},
    };
    for (const Case &c : cases) {
        // The name is reset before each case because param_input_name writes straight into
        // co_name.
        std::snprintf(comp.co_name, sizeof comp.co_name, "tcp1");
        testing::internal::CaptureStderr();
        EXPECT_EQ(param_input_name(p, c.text, &comp), c.result) << c.text;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(comp.co_name, c.name);
        if (c.err)
            EXPECT_EQ(err, c.err) << c.text;
        else
            EXPECT_NE(err, "") << c.text;
    }
    dbg_set_level(mask);
}

TEST_F(Params, Texts)
{
    Param *i = make("Segments", param_input_int);
    Param *d = make("Delay (usecs)", param_input_double);
    Param *b = make("Trace", param_input_bool);
    Param *s = make("Label", param_input_string);
    i->u.i = -3;
    d->u.d = 0.25;
    // Any nonzero bool shows as TRUE and calcs to 1.0; 2 is used here.
    b->u.i = 2;
    EXPECT_STREQ(make_int_text(&comp, i), "Segments: -3");
    EXPECT_STREQ(make_short_int_text(&comp, i), "-3");
    EXPECT_STREQ(make_double_text(&comp, d), "Delay (usecs): 0.25");
    EXPECT_STREQ(make_short_double_text(&comp, d), "0.25");
    EXPECT_STREQ(make_bool_text(&comp, b), "Trace : TRUE");
    EXPECT_STREQ(make_short_bool_text(&comp, b), "TRUE");
    EXPECT_EQ(bool_calc(&comp, b), 1.0);
    // A string parameter with no input yet shows an empty value; make_text gives the parameter's
    // name and make_name_text the component's name.
    EXPECT_STREQ(make_string_text(&comp, s), "Label: ");
    EXPECT_STREQ(make_text(&comp, s), "Label");
    EXPECT_STREQ(make_name_text(&comp, s), "tcp1");

    // The second 600-character text replaces the first. The long text keeps 469 characters after
    // "Label: ", and the short one keeps 511 between its quotes.
    param_input_string(s, std::string(600, 'x').c_str(), &comp);
    param_input_string(s, std::string(600, 'y').c_str(), &comp);  // the old text is released
    EXPECT_EQ(std::string(make_string_text(&comp, s)), "Label: " + std::string(469, 'y'));
    EXPECT_EQ(std::string(make_short_string_text(&comp, s)), "'" + std::string(511, 'y') + "'");
}

// make_int_text hands back one shared buffer, so the first pointer now reads the second
// parameter's text; a caller must copy the text before calling again.
TEST_F(Params, TextBuffersAreOverwrittenByTheNextCall)
{
    Param *a = make("A", param_input_int);
    Param *b = make("B", param_input_int);
    a->u.i = 1;
    b->u.i = 2;
    char *first = make_int_text(&comp, a);
    char *second = make_int_text(&comp, b);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "B: 2");
}

TEST_F(Params, QueuesShowTheirLength)
{
    Param *p = make("Send queue", nullptr);
    queue *q = q_create();
    q_addt(q, nullptr);
    q_addt(q, nullptr);
    // The queue pointer is kept in u.p; q_calc and the three texts read its length, here two null
    // entries.
    p->u.p = reinterpret_cast<caddr_t>(q);
    EXPECT_EQ(q_calc(&comp, p), 2);
    EXPECT_STREQ(q_text(&comp, p), "Send queue length 2");
    EXPECT_STREQ(pktq_text(&comp, p), "Send queue has 2 pkts");
    EXPECT_STREQ(pktq_short_text(&comp, p), "2");
    lq_delete(q);
}

TEST_F(Params, Enumerations)
{
    const char *const modes[] = {"random", "periodic", "burst"};
    Param *p = make("Loss model", nullptr);
    struct Case {
        const char *text;
        int result, index;
    };
    // Input matches a prefix of an entry, case-sensitive and with no blank skipped. "per" picks
    // periodic and an empty text picks entry 0, while "Burst", "bursty" and " random" are refused
    // and leave u.i at 0.
    for (Case c : {Case{"per", 1, 1}, Case{"burst", 1, 2}, Case{"", 1, 0}, Case{"Burst", 0, 0},
                   Case{"bursty", 0, 0}, Case{" random", 0, 0}}) {
        p->u.i = 0;
        EXPECT_EQ(param_input_enum_helper(p, c.text, &comp, modes, 3), c.result) << c.text;
        EXPECT_EQ(p->u.i, c.index) << c.text;
    }
    p->u.i = 2;
    EXPECT_STREQ(make_enum_text_helper(&comp, p, modes, 3), "Loss model: burst");
    EXPECT_STREQ(make_short_enum_text_helper(&comp, p, modes, 3), "burst");
    // Indexes outside 0..2 are printed as the number followed by (INVALID) instead of being read
    // from the table.
    for (int bad : {-1, 3}) {
        p->u.i = bad;
        EXPECT_EQ(std::string(make_enum_text_helper(&comp, p, modes, 3)),
                  "Loss model: " + std::to_string(bad) + " (INVALID)");
        EXPECT_EQ(std::string(make_short_enum_text_helper(&comp, p, modes, 3)),
                  std::to_string(bad) + " (INVALID)");
    }
}

} // namespace
} // namespace layersim
