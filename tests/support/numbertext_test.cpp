// Numbers as the command line, presets and the configuration take them, alone and in lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "support/numbertext.h"

// Feeds tables of texts to the number parsers and compares their verdict with the one in the row.
// The single parsers share a table because a text can suit one and not the other: "1.5" is a
// decimal but no whole number, while "-3" is both. The list parsers are told how many numbers to
// expect and must refuse a list that is shorter or longer.
TEST(NumberText, TakesWhatPeopleWriteAndNothingElse)
{
    struct Case
    {
        const char *text;
        bool decimal, whole;
    } const cases[] = {
        {"10", true, true},    {"-3", true, true},    {"1.5", true, false}, {".5", true, false},
        {"+1", false, false},  {" 2", false, false},  {"1e0", false, false}, {"0x1p0", false, false},
        {"inf", false, false}, {"", false, false},    {"-", false, false},  {"1,5", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        double d;
        long w;
        EXPECT_EQ(parse_decimal(c.text, d), c.decimal);
        EXPECT_EQ(parse_whole(c.text, w), c.whole);
    }
}

TEST(NumberText, ListsHoldExactlyTheirCountOfNumbers)
{
    struct Case
    {
        const char *text;
        int count;
        bool good;
    } const cases[] = {
        {"1,2,3", 3, true},   {"0,-1.5,2.25", 3, true}, {"1,2", 3, false}, {"1,2,3,4", 3, false},
        {"1,,3", 3, false},   {"1, 2,3", 3, false},     {"1,2,3,", 3, false}, {"45,75", 2, true},
        {"45", 2, false},     {"", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The -7.0 fill makes a stray write visible: "1,2,3,4" for a count of 3 starts with three
        // good numbers, yet must leave v untouched.
        std::vector<double> v(size_t(c.count), -7.0);
        EXPECT_EQ(parse_decimal_list(c.text, c.count, v.data()), c.good);
        if (!c.good) {
            EXPECT_EQ(v, std::vector<double>(size_t(c.count), -7.0)) << "changed on a failure";
        }
    }
    double lab[3];
    ASSERT_TRUE(parse_decimal_list("50,-20.5,10", 3, lab));
    EXPECT_DOUBLE_EQ(lab[1], -20.5);
    long ink[4];
    EXPECT_TRUE(parse_whole_list("0,26214,45874,0", 4, ink));
    EXPECT_EQ(ink[2], 45874);
    EXPECT_FALSE(parse_whole_list("0,1.5,2,3", 4, ink));
}
