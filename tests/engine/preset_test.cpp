// Preset files: written and read back, damaged files refused key by key, the shipped presets,
// lookup by name (the user's shadowing the shipped), and the checks of preset and ink names.
#include <gtest/gtest.h>

#include <cstdio>
#include <locale.h>
#include <string>
#include "engine/preset.h"
#include "imagesource/duotonesettings.h"
#include "tests/fixtures/apptest.h"

namespace
{

// The iterator range copies the whole string, embedded NUL bytes included, which the damaged-line
// case with a NUL in a value depends on.
void write_text(const std::string &path, const std::string &text)
{
    cmstest::write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// Gammas and contrasts are compared within 1e-6 because the file holds them as decimal text with
// six places; hue, ink channels and ink name must match exactly. The ink curves are not compared
// here, PresetsKeepTheInkCurves does that.
void expect_same(const DuoToneSettings &a, const DuoToneSettings &b)
{
    EXPECT_EQ(a.GetHueRotation(), b.GetHueRotation());
    EXPECT_NEAR(a.GetGreyGamma(), b.GetGreyGamma(), 1e-6);
    EXPECT_NEAR(a.GetGreyContrast(), b.GetGreyContrast(), 1e-6);
    EXPECT_NEAR(a.GetColourGamma(), b.GetColourGamma(), 1e-6);
    EXPECT_NEAR(a.GetColourContrast(), b.GetColourContrast(), 1e-6);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.GetColour()[i], b.GetColour()[i]) << "ink channel " << i;
    EXPECT_EQ(a.GetInkName(), b.GetInkName());
}

const char *const good_preset = "[DuoTone]\nHueRotation=12\nGreyGamma=1.5\nGreyContrast=0.8\n"
                                "ColourGamma=2.25\nColourContrast=0.3\nInk=1000,2,3,4\n"
                                "InkName=Warm Red\n";

}

TEST_F(AppTest, PresetWrittenAndReadBackGivesTheSameSettings)
{
    DuoToneSettings settings;
    // 359 must survive while 360 is refused in the damage table. In the same way 0.3 and 3.0 below
    // must load, while 0.2 and 3.5 are refused.
    settings.SetHueRotation(359);
    settings.SetGreyGamma(0.3);
    settings.SetGreyContrast(3.0);
    settings.SetColourGamma(1.23456);
    settings.SetColourContrast(0.75);
    DeviceNValue ink(4);
    ink[0] = 0;
    // The largest channel value that fits 16 bits; 65536 is refused in the damage table.
    ink[1] = 65535;
    ink[2] = 12345;
    ink[3] = 7;
    settings.SetColour(ink);
    // The name carries '#', '=', '%', '/' and two-byte UTF-8 letters, so characters that could be
    // read as syntax of a key=value file have to come back unchanged.
    settings.SetInkName("Ocre #2 = 50% / \xc3\xa9t\xc3\xa9");

    // Written where the user's presets live, in a folder made for it; a comma locale must
    // not turn the decimal points into commas.
    std::string path = user_preset_path("round trip");
    std::string locales = tmp.file("locales");
    ASSERT_TRUE(create_path(locales.c_str()));
    // Builds the German locale inside the test's own folder, so the test doesn't depend on which
    // locales the system has installed.
    std::string build = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
    bool german = false;
    {
        SavedEnv locpath("LOCPATH");
        setenv("LOCPATH", locales.c_str(), 1);
        // LOCPATH has to be set before this call, since setlocale looks there for the freshly
        // built locale. If localedef fails, setlocale isn't tried and the preset is saved under
        // the locale already in force.
        german = system(build.c_str()) == 0 && setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        save_preset(path, settings);
        // The numeric locale belongs to the whole process, so it is put back before the file is
        // read and before later tests run.
        setlocale(LC_NUMERIC, "C");
    }
    std::string text = apptest::read_text(path);
    EXPECT_NE(std::string::npos, text.find("[DuoTone]"));
    // 1.23456 is written with six decimals. With the German locale active, a locale-dependent
    // conversion would give 1,234560 and this search would fail.
    EXPECT_NE(std::string::npos, text.find("ColourGamma=1.234560"));
    EXPECT_NE(std::string::npos, text.find("Ink=0,65535,12345,7"));
    if (!german)
        GTEST_LOG_(INFO) << "no German locale: decimal points checked in C only";

    DuoToneSettings loaded;
    PresetError error;
    ASSERT_TRUE(load_preset(path, loaded, error)) << error.key << ": " << error.message;
    expect_same(settings, loaded);
}

TEST_F(AppTest, DamagedPresetsAreRefusedNamingTheKey)
{
    struct Case {
        const char *name;
        std::string from, to; // replaced in the good preset
        // The key the error must name; empty when the whole section is missing. The hexadecimal
        // case, 0x1p0, equals 1.0 and would be in range, so it is refused for its notation and not
        // for its value.
        const char *key;
    } const cases[] = {
        {"no section", "[DuoTone]", "[Colour Management]", ""},
        {"hue not a number", "HueRotation=12", "HueRotation=twelve", "HueRotation"},
        {"hue out of range", "HueRotation=12", "HueRotation=360", "HueRotation"},
        {"hue missing", "HueRotation=12\n", "", "HueRotation"},
        {"gamma with trailing text", "GreyGamma=1.5", "GreyGamma=1.5x", "GreyGamma"},
        {"contrast below the scale", "GreyContrast=0.8", "GreyContrast=0.2", "GreyContrast"},
        {"gamma above the scale", "ColourGamma=2.25", "ColourGamma=3.5", "ColourGamma"},
        {"contrast not finite", "ColourContrast=0.3", "ColourContrast=nan", "ColourContrast"},
        {"ink of three", "Ink=1000,2,3,4", "Ink=1,2,3", "Ink"},
        {"ink of five", "Ink=1000,2,3,4", "Ink=1,2,3,4,5", "Ink"},
        {"ink too large", "Ink=1000,2,3,4", "Ink=1,2,65536,4", "Ink"},
        {"ink negative", "Ink=1000,2,3,4", "Ink=1,-2,3,4", "Ink"},
        {"ink name of the black plate", "InkName=Warm Red", "InkName=Black", "InkName"},
        {"ink name of a process plate", "InkName=Warm Red", "InkName=magenta", "InkName"},
        {"ink without colour", "Ink=1000,2,3,4", "Ink=0,0,0,65535", "Ink"},
        {"gamma in hexadecimal", "GreyGamma=1.5", "GreyGamma=0x1p0", "GreyGamma"},
    };
    DuoToneSettings before;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = good_preset;
        size_t at = text.find(c.from);
        // Stops the test when a "from" text is no longer in good_preset; replacing at npos would
        // throw instead of testing the damage.
        ASSERT_NE(std::string::npos, at);
        text.replace(at, c.from.size(), c.to);
        std::string path = tmp.file("damaged.preset");
        write_text(path, text);
        // A new copy for each case, so a value wrongly taken from one damaged file can't hide in
        // the comparison of the next.
        DuoToneSettings settings(before);
        PresetError error;
        EXPECT_FALSE(load_preset(path, settings, error));
        EXPECT_EQ(c.key, error.key);
        ASSERT_NE(nullptr, error.message);
        // Nothing of a refused file is taken.
        expect_same(before, settings);
    }

    DuoToneSettings settings;
    PresetError error;
    EXPECT_FALSE(load_preset(tmp.file("missing.preset"), settings, error));
    EXPECT_STREQ("Can't open the preset file", error.message);

    // Without a name the ink is called "Ink"; unknown keys are ignored.
    std::string text = good_preset;
    // 16 is the length of "InkName=Warm Red"; the newline after it stays, so the unknown key gets
    // a line of its own.
    text.replace(text.find("InkName=Warm Red"), 16, "Extra=1");
    write_text(tmp.file("unnamed.preset"), text);
    // A name set beforehand shows that loading puts "Ink" in its place and doesn't just leave the
    // old name standing.
    settings.SetInkName("Something");
    ASSERT_TRUE(load_preset(tmp.file("unnamed.preset"), settings, error));
    EXPECT_EQ("Ink", settings.GetInkName());
    EXPECT_EQ(12, settings.GetHueRotation());
}

// Damage that no key owns is named by its line; a file that is no settings file at all is
// refused before it is read.
TEST_F(AppTest, DamagedPresetLinesAreNamedAndNonFilesRefused)
{
    struct Case
    {
        const char *name;
        std::string text;
        // The line expected in the error, counted from 1. The NUL case passes its length, 10, to
        // the string constructor, which would otherwise stop at the NUL and leave out the rest of
        // the line.
        int line;
    } const cases[] = {
        {"text after the header", std::string("[DuoTone] x\n") + (good_preset + 10), 1},
        {"NUL byte in a value", std::string(good_preset) + std::string("Extra=a\0b\n", 10), 9},
        {"line over 64 KB", std::string(good_preset) + "#" + std::string(70000, 'x') + "\n", 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tmp.file("damaged.preset");
        write_text(path, c.text);
        DuoToneSettings settings;
        PresetError error;
        EXPECT_FALSE(load_preset(path, settings, error));
        EXPECT_EQ(c.line, error.line);
        std::string shown = preset_error_text(path, error, false);
        // Position 0 means the message starts with this text; the reason that follows it is left
        // open.
        EXPECT_EQ(0u, shown.find(path + ": damaged preset: line " + std::to_string(c.line) + ": "))
            << shown;
    }
    DuoToneSettings settings;
    PresetError error;
    // /dev/zero never reaches an end of file, so a loader that read to the end before checking
    // would not come back.
    EXPECT_FALSE(load_preset("/dev/zero", settings, error));
    EXPECT_EQ("/dev/zero is not a settings file", preset_error_text("/dev/zero", error, false));
    EXPECT_FALSE(load_preset(tmp.file("missing.preset"), settings, error));
    EXPECT_EQ(tmp.file("missing.preset") + ": Can't open the preset file (No such file or directory)",
              preset_error_text(tmp.file("missing.preset"), error, false));
}

TEST_F(AppTest, ShippedPresetsAllLoad)
{
    std::vector<PresetEntry> presets = list_presets();
    int shipped = 0;
    for (const PresetEntry &p : presets) {
        SCOPED_TRACE(p.path);
        if (!p.shipped)
            continue;
        ++shipped;
        DuoToneSettings settings;
        PresetError error;
        EXPECT_TRUE(load_preset(p.path, settings, error)) << error.key << ": " << error.message;
        // "Ink" is what a preset without a name gets, so this requires a shipped preset to name
        // its ink.
        EXPECT_NE("Ink", settings.GetInkName());
    }
    // The fixed count keeps the test from passing when the shipped folder isn't found and the loop
    // has nothing to check. Adding or removing a shipped preset means changing it.
    EXPECT_EQ(6, shipped);
}

TEST_F(AppTest, PresetLookupPrefersTheUsersAndTakesFileNames)
{
    std::string shipped = find_preset("sepia");
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(shipped_presets_dir() + "/sepia.preset", shipped);
    EXPECT_EQ("", find_preset("no such preset"));
    EXPECT_EQ("", find_preset(""));

    DuoToneSettings mine;
    mine.SetInkName("Mine");
    // Saved after the first lookup, so the same name is seen resolving to the shipped file before
    // and to the user's file now.
    save_preset(user_preset_path("sepia"), mine);
    EXPECT_EQ(user_preset_path("sepia"), find_preset("sepia"));
    std::vector<PresetEntry> presets = list_presets();
    ASSERT_FALSE(presets.empty());
    // The list puts shipped presets first and the user's last; the "sepia" saved above is expected
    // at the end.
    EXPECT_TRUE(presets.front().shipped);
    EXPECT_FALSE(presets.back().shipped);
    EXPECT_EQ("sepia", presets.back().name);

    // A text with a slash or the extension is a file, existing or not.
    EXPECT_EQ("./mine.preset", find_preset("./mine.preset"));
    EXPECT_EQ("mine.preset", find_preset("mine.preset"));
}

TEST(PresetNames, PresetAndInkNamesThatAreRefused)
{
    struct Case {
        const char *name;
        // The two checks differ on purpose: a preset name becomes a file name, so "a/b" and ".."
        // fail there but pass as inks, while "Black", a tab or invalid UTF-8 fail as ink names
        // only.
        bool preset, ink;
    } const cases[] = {
        {"", false, false},
        {"Warm red", true, true},
        {"a/b", false, true},
        {"..", false, true},
        {"Black", true, false},
        {"None", true, false},
        {"All", true, false},
        {"tab\there", true, false},
        {"\xff\xfe", true, false},
        {"Gr\xc3\xbcn", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.preset, valid_preset_name(c.name));
        EXPECT_EQ(c.ink, ink_name_problem(c.name) == nullptr);
    }
    // 127 characters is the longest ink name accepted, 128 is one too many. A null result means
    // there is no problem.
    EXPECT_EQ(nullptr, ink_name_problem(std::string(127, 'x')));
    EXPECT_NE(nullptr, ink_name_problem(std::string(128, 'x')));
}

TEST_F(AppTest, PresetsKeepTheInkCurves)
{
    DuoToneSettings settings;
    InkCurve black, colour;
    black.Parse("0:0,50:42,100:100");
    // Points are input:output pairs. This curve starts at 3 and ends at 97.5, so neither the end
    // points nor fractions may be rounded or forced to 0 and 100.
    colour.Parse("0:3,25:40,100:97.5");
    settings.SetBlackCurve(black);
    settings.SetColourCurve(colour);
    std::string path = tmp.file("curves.preset");
    save_preset(path, settings);
    std::string text = apptest::read_text(path);
    EXPECT_NE(std::string::npos, text.find("\nBlackCurve=0:0,50:42,100:100\n")) << text;
    // The colour curve is stored under the key InkCurve. The newlines on both sides make the
    // search match a whole line, so extra digits after 97.5 would fail.
    EXPECT_NE(std::string::npos, text.find("\nInkCurve=0:3,25:40,100:97.5\n")) << text;
    DuoToneSettings loaded;
    PresetError error;
    ASSERT_TRUE(load_preset(path, loaded, error)) << error.key << ": " << error.message;
    EXPECT_TRUE(loaded.GetBlackCurve() == black);
    EXPECT_TRUE(loaded.GetColourCurve() == colour);

    // A preset from before the curves straightens them; a bad curve is named.
    write_text(path, good_preset);
    // loaded still holds the two curves read above, so straight curves here prove that a load
    // without curve keys resets them.
    ASSERT_TRUE(load_preset(path, loaded, error));
    EXPECT_TRUE(loaded.GetBlackCurve().IsIdentity());
    EXPECT_TRUE(loaded.GetColourCurve().IsIdentity());
    // The third point's input, 50, is lower than the 60 before it, and the message names both in
    // that order.
    write_text(path, std::string(good_preset) + "InkCurve=0:0,60:50,50:60,100:100\n");
    EXPECT_FALSE(load_preset(path, loaded, error));
    EXPECT_EQ("InkCurve", error.key);
    EXPECT_STREQ("inputs must increase: 50 after 60", error.message);
}
