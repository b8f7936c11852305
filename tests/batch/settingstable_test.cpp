// One text form for every tone setting: the batch options, presets and the window's
// remembered state take and refuse the same texts, as the settings table says.
#include <gtest/gtest.h>

#include <cmath>
#include <getopt.h>
#include <string>
#include <vector>
#include "batch/batchoptions.h"
#include "engine/preset.h"
#include "engine/settingstable.h"
#include "imagesource/duotonesettings.h"
#include "tests/fixtures/apptest.h"

namespace
{

// Runs the option parser on a made-up command line in which only the given option varies, and
// reports whether the parser took it. A refusal is recognised by the int that ParseOptions throws;
// an exception of another type would pass through and fail the test.
bool batch_takes(const std::string &option, const std::string &value)
{
    std::vector<std::string> args = {"inkpair", "--" + option, value, "-o", "out.tif", "in.tif"};
    // These pointers lead into the strings of args, because getopt wants writable char pointers,
    // so args must neither change nor go away before parsing ends. The null added below closes the
    // array, as in main's argv, and is not counted in the size passed on.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // getopt keeps its position between calls. Zero makes glibc start afresh; without it, the
    // second case would begin scanning where the first one stopped.
    optind = 0;
    BatchOptions batch;
    testing::internal::CaptureStderr();
    bool ok = true;
    try {
        ParseOptions(int(args.size()), argv.data(), batch);
    } catch (int) {
        ok = false;
    }
    // Reached after a refusal as well, since the catch falls through to here: googletest allows
    // one stderr capture at a time, so each must be ended before the next call.
    testing::internal::GetCapturedStderr();
    return ok;
}

} // namespace

TEST_F(AppTest, EveryPlaceTakesTheSameTextsForASetting)
{
    struct Case
    {
        const char *key;
        const char *text;
        // The one verdict that the setting's parser, the batch option and the preset loader must
        // all share.
        bool good;
    } const cases[] = {
        {"HueRotation", "10", true},       {"HueRotation", "0", true},
        {"HueRotation", "359", true},      {"HueRotation", "360", false},
        {"HueRotation", "+10", false},     {"HueRotation", " 10", false},
        {"HueRotation", "10.5", false},    {"HueRotation", "1e1", false},
        {"HueRotation", "-1", false},      {"GreyGamma", "1.5", true},
        {"GreyGamma", "0.3", true},        {"GreyGamma", "3", true},
        {"GreyGamma", "0.29", false},      {"GreyGamma", "+1.5", false},
        {"GreyGamma", "0x1p0", false},     {"GreyGamma", "1e0", false},
        {"GreyGamma", "inf", false},       {"ColourContrast", "2.", true},
        {"ColourContrast", "1,5", false},  {"ColourContrast", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        const SettingSpec *spec = find_setting(c.key);
        ASSERT_NE(spec, nullptr);
        double v;
        EXPECT_EQ(parse_setting(*spec, c.text, v), c.good);
        EXPECT_EQ(batch_takes(spec->option, c.text), c.good);

        // The other settings get 1, which lies within their ranges, so a refused preset can only
        // be due to the text under test.
        std::string preset = "[DuoTone]\nInk=0,26214,45874,0\n";
        for (size_t i = 0; i < duotone_settings_count; ++i)
            preset += std::string(duotone_settings[i].key) + "=" +
                      (duotone_settings[i].key == spec->key ? c.text : "1") + "\n";
        std::string path = tmp.file("case.preset");
        cmstest::write_file(path, std::vector<unsigned char>(preset.begin(), preset.end()));
        DuoToneSettings settings;
        PresetError error;
        EXPECT_EQ(load_preset(path, settings, error), c.good);
    }
}

TEST_F(AppTest, StoredFormsReadBackAndResetGivesTheDefaults)
{
    DuoToneSettings settings;
    settings.SetHueRotation(123);
    settings.SetGreyGamma(1.15);
    settings.SetColourContrast(0.3);
    for (size_t i = 0; i < duotone_settings_count; ++i) {
        const SettingSpec &spec = duotone_settings[i];
        SCOPED_TRACE(spec.key);
        double v;
        ASSERT_TRUE(parse_setting(spec, format_setting(spec, spec.get(settings)).c_str(), v));
        EXPECT_NEAR(v, spec.get(settings), 1e-6);
    }
    // Pins the stored form to six decimals, which is also why the values above are compared to
    // within 1e-6.
    EXPECT_EQ(format_setting(*find_setting("GreyGamma"), 1.15), "1.150000");
    reset_tone_settings(settings);
    DuoToneSettings fresh;
    for (size_t i = 0; i < duotone_settings_count; ++i)
        EXPECT_EQ(duotone_settings[i].get(settings), duotone_settings[i].get(fresh));
}

// The window's ink percentages and `--ink C,M,Y` give the same amounts, and every value a
// field can show (tenths of a percent) comes back from its amount as itself, so that a value
// typed is the value shown.
TEST(InkPercent, TheOptionAndTheWindowTakeTheSameAmountsAndTenthsReadBack)
{
    DeviceNValue ink(4);
    ASSERT_TRUE(parse_ink("12.5,40,100", ink));
    EXPECT_EQ(ink_amount_from_percent(12.5), ink[0]);
    EXPECT_EQ(ink_amount_from_percent(40), ink[1]);
    EXPECT_EQ(65535, ink[2]);
    EXPECT_EQ(0, ink_amount_from_percent(0));
    EXPECT_EQ(65535, ink_amount_from_percent(100));
    // Counting in whole tenths keeps rounding errors from adding up. A tenth spans about 65 of the
    // 65535 steps, so rounding to a whole amount cannot reach the next tenth: 12.5% is 8191.875,
    // and both 8191 and 8192 read back as 125 tenths.
    for (int tenths = 0; tenths <= 1000; ++tenths) {
        unsigned short amount = ink_amount_from_percent(tenths / 10.0);
        EXPECT_EQ(tenths, std::lround(ink_amount_percent(amount) * 10)) << tenths;
    }
}
