/*
 * Checks the two tests an ink must pass, one on its name and one on its colour. Each returns null
 * when it finds nothing wrong, and only that is compared here, so the wording of a problem can
 * change freely.
 */
#include <gtest/gtest.h>
#include <string>
#include "imagesource/devicenvalue.h"
#include "imagesource/inkrules.h"

TEST(InkRules, NamesThatCannotBeConfusedWithOtherPlates)
{
    // Process colour names are refused in any letter case, but "all" passes where "All" does not.
    // The longest name accepted is 127 bytes.
    struct
    {
        std::string name;
        bool good;
    } cases[] = {
        {"Ink", true},
        {"Pantone 300 C", true},
        {"Sépia", true},
        {"Cyanotype", true},
        {"Blacks", true},
        {"all", true},
        {std::string(127, 'x'), true},
        {"", false},
        {std::string(128, 'x'), false},
        {"\xff\xfe", false},
        {"tab\there", false},
        {"Cyan", false},
        {"MAGENTA", false},
        {"yellow", false},
        {"bLaCk", false},
        {"Black", false},
        {"All", false},
        {"None", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.good, ink_name_problem(c.name) == nullptr);
    }
}

TEST(InkRules, AnInkWithoutColourIsRefused)
{
    struct
    {
        const char *name;
        unsigned short c, m, y, k;
        bool good;
    } cases[] = {
        {"white", 0, 0, 0, 0, false},
        {"black only", 0, 0, 0, 65535, false},
        {"a trace of yellow", 0, 0, 3, 0, false},
        {"the faintest ink that scales", 0, 0, 4, 0, true},
        {"sepia", 0, 26214, 45874, 0, true},
    };
    // Black alone does not count as colour, even at 65535. For yellow the limit falls between 3
    // and 4.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceNValue ink(4);
        ink[0] = c.c;
        ink[1] = c.m;
        ink[2] = c.y;
        ink[3] = c.k;
        EXPECT_EQ(c.good, ink_colour_problem(ink) == nullptr);
    }
}
