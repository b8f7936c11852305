// Ink lists, Lab inks and proof mode 3 ("Inks on paper"): the list format and its faults by
// line, the press mix of a Lab ink against a search of the test's own, and the program's
// proofs of flat patches against the overprint model computed here from first principles.
#include <gtest/gtest.h>
#include <cmath>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <lcms2.h>
#include "cms/cmsprofile.h"
#include "cms/inkmatch.h"
#include "engine/displaytable.h"
#include "engine/inklist.h"
#include "engine/inkpair.h"
#include "engine/inksonpaper.h"
#include "engine/preset.h"
#include "imagesource/duotonesettings.h"
#include "support/pathsupport.h"
#include "tests/fixtures/apptest.h"
#include "tests/imagefiles/imagefixtures.h"

using apptest::run_inkpair;
using apptest::RunResult;

namespace
{

// The lcms Lab of a CMYK value through the press profile, relative colorimetric.
cmsCIELab press_lab_of(cmsHPROFILE press, const cmsUInt16Number cmyk[4])
{
    // Lab relative to D50, the white of the ICC connection space, so the values compare directly
    // with the L, a, b given for an ink.
    cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
    // Flags 0 leave black point compensation off. With it on, dark colours would be shifted, and
    // neither the ink search nor the solid black below would match.
    cmsHTRANSFORM t = cmsCreateTransform(press, TYPE_CMYK_16, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCIELab out;
    cmsDoTransform(t, cmyk, &out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    return out;
}

// The CIEDE2000 difference with all three weights at 1, for a mix without black: the search for a
// Lab ink uses C, M and Y alone. Amounts run from 0 to 65535 and must be limited by the caller,
// since the casts would wrap 65536 to 0.
double delta_e(cmsHPROFILE press, const cmsCIELab &target, int c, int m, int y)
{
    cmsUInt16Number cmyk[4] = {cmsUInt16Number(c), cmsUInt16Number(m), cmsUInt16Number(y), 0};
    cmsCIELab lab = press_lab_of(press, cmyk);
    return cmsCIE2000DeltaE(&target, &lab, 1, 1, 1);
}

// The CIE formulas, D50 white as ICC uses it.
const double white[3] = {0.9642, 1.0, 0.8249};

void lab_to_xyz_here(const double lab[3], double xyz[3])
{
    // L = 100 gives fy = 116 / 116 = 1 and so Y = 1, the white itself. a and b move X and Z away
    // from that grey axis.
    double fy = (lab[0] + 16.0) / 116.0, fx = fy + lab[1] / 500.0, fz = fy - lab[2] / 200.0;
    // A cube above 6/29 and a straight line below it, joined without a step. L = 0 gives f = 16 /
    // 116 = 4 / 29, where the line reaches exactly 0.
    auto inv = [](double f) { return f > 6.0 / 29.0 ? f * f * f : 3.0 * 36.0 / 841.0 * (f - 4.0 / 29.0); };
    xyz[0] = white[0] * inv(fx);
    xyz[1] = white[1] * inv(fy);
    xyz[2] = white[2] * inv(fz);
}

// XYZ D50 to 8-bit sRGB: Bradford to D65, the sRGB primaries and curve.
void xyz_to_srgb_here(const double xyz[3], double rgb[3])
{
    // Each row gives one output channel. The adaptation comes first because the sRGB matrix below
    // expects XYZ relative to D65.
    const double bradford[3][3] = {{0.9555766, -0.0230393, 0.0631636},
                                   {-0.0282895, 1.0099416, 0.0210077},
                                   {0.0122982, -0.0204830, 1.3299098}};
    const double srgb[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                               {-0.9692660, 1.8760108, 0.0415560},
                               {0.0556434, -0.2040259, 1.0572252}};
    double d65[3], lin[3];
    for (int i = 0; i < 3; ++i)
        d65[i] = bradford[i][0] * xyz[0] + bradford[i][1] * xyz[1] + bradford[i][2] * xyz[2];
    for (int i = 0; i < 3; ++i) {
        lin[i] = srgb[i][0] * d65[0] + srgb[i][1] * d65[1] + srgb[i][2] * d65[2];
        // Colours outside sRGB are clipped channel by channel, as an 8-bit image cannot hold them.
        // The result is still a fraction, not a rounded byte, so comparisons with a proof need a
        // tolerance.
        double v = std::min(1.0, std::max(0.0, lin[i]));
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        rgb[i] = v * 255.0;
    }
}

}

TEST(InkList, ReadsSrgbLabAndMarksAndNamesEachBadLineByItsNumber)
{
    // The path is set by hand because the text is parsed from memory; it is used in the messages
    // about bad lines.
    InkList list;
    list.path = "my.tsv";
    parse_ink_list("# a comment\n"
                   "Warm Red\t230\t40\t60\n"
                   "\n"
                   "Spot\tLab\t52.5\t-20\t31.25\tmetallic\r\n"
                   "Glow\t255\t72\t176\tFLUORESCENT\n"
                   "Too big\t256\t0\t0\n"                 // 6
                   "Short\t1\t2\n"                        // 7
                   "\t1\t2\t3\n"                          // 8
                   "Lab too\tLab\t101\t0\t0\n"            // 9
                   "Signed\t+1\t2\t3\n"                   // 10
                   "Odd mark\t1\t2\t3\tglossy\n"          // 11
                   "warm red\t1\t2\t3\n"                  // 12: a second "Warm Red"
                   "Spaces 1 2 3\n",                      // 13: no tabs
                   list);
    // Three inks out of thirteen lines. The comment and the empty line are skipped without being
    // reported, and a bad line does not stop the reading of those after it.
    ASSERT_EQ(3u, list.inks.size());
    EXPECT_EQ("Warm Red", list.inks[0].name);
    EXPECT_TRUE(list.inks[0].srgb);
    EXPECT_FALSE(list.inks[0].Approximate());
    EXPECT_EQ("Spot", list.inks[1].name);
    EXPECT_FALSE(list.inks[1].srgb);
    EXPECT_DOUBLE_EQ(52.5, list.inks[1].lab[0]);
    EXPECT_DOUBLE_EQ(-20.0, list.inks[1].lab[1]);
    EXPECT_DOUBLE_EQ(31.25, list.inks[1].lab[2]);
    // The Spot line ends in a carriage return as well, which must not become part of the mark.
    EXPECT_EQ("metallic", list.inks[1].mark);
    // Marks are accepted in any case and stored in lower case.
    EXPECT_EQ("fluorescent", list.inks[2].mark);
    // An sRGB entry's Lab is what lcms makes of it.
    double lab[3];
    srgb_to_lab(230, 40, 60, lab);
    EXPECT_NEAR(lab[0], list.inks[0].lab[0], 1e-9);
    // Keeps the comparison above from passing on two Labs that were both left at zero: a warm red
    // lies far out on the a axis.
    EXPECT_GT(list.inks[0].lab[1], 50.0);

    std::vector<int> lines;
    for (const InkListProblem &p : list.problems)
        lines.push_back(p.line);
    EXPECT_EQ((std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13}), lines);
    // Path, line and reason in the form compilers use, so the message leads straight to the place.
    EXPECT_EQ("my.tsv:6: sRGB values must be whole numbers from 0 to 255",
              ink_list_problem_text(list, list.problems[0], false));
}

TEST(InkList, TheShippedListHoldsItsInksAndMarksTheOnesColourCannotShow)
{
    InkList list;
    // Read from the source tree, so the test checks the list as it is in the repository and needs
    // no installation.
    ASSERT_TRUE(load_ink_list(std::string(INKPAIR_SOURCE_DIR) + "/data/inks/riso-inks.tsv", list));
    // The count has to be changed together with the list. With the check for problems after it, it
    // catches a line lost to a typing error.
    EXPECT_EQ(78u, list.inks.size());
    EXPECT_TRUE(list.problems.empty());
    std::vector<InkList> lists = {list};
    // The pointer leads into lists, so that vector must outlive it and stay unchanged while it is
    // used.
    const ListedInk *pink = find_listed_ink(lists, "FLUORESCENT pink");
    ASSERT_NE(nullptr, pink);
    // The name comes back as the list spells it, not as it was asked for.
    EXPECT_EQ("Fluorescent Pink", pink->name);
    EXPECT_TRUE(pink->Approximate());
    EXPECT_EQ((std::vector<int>{255, 72, 176}), std::vector<int>(pink->rgb, pink->rgb + 3));
    EXPECT_FALSE(find_listed_ink(lists, "Teal")->Approximate());
    EXPECT_TRUE(find_listed_ink(lists, "metallic gold")->Approximate());
    // Lookup needs the whole name; the start of one, even of several inks, finds nothing. Near
    // misses are left to closest_ink_names, which puts the best match first.
    EXPECT_EQ(nullptr, find_listed_ink(lists, "Fluorescent"));
    std::vector<std::string> near = closest_ink_names(lists, "Flourescent Pnk", 3);
    ASSERT_EQ(3u, near.size());
    EXPECT_EQ("Fluorescent Pink", near[0]);
}

TEST_F(AppTest, ALabInksMixIsTheNearestThePressCanPrint)
{
    InkPair app;
    cmsHPROFILE press = cmsOpenProfileFromFile(PressProfile().c_str(), "r");
    ASSERT_NE(nullptr, press);
    const double targets[][3] = {{52.0, 60.0, 25.0}, {70.0, -30.0, -25.0}, {85.0, 5.0, 70.0},
                                 {40.0, 70.0, -60.0}}; // the last lies beyond the press
    for (const auto &t : targets) {
        SCOPED_TRACE(format_lab(t));
        DuoToneSettings s;
        s.SetInkLab(t);
        // Puts the mix into the settings' colour and returns the colour difference that remains,
        // so the colour must be read after this call.
        double reported = set_lab_ink_mix(app, s);
        const DeviceNValue &mix = s.GetColour();
        EXPECT_EQ(0, mix[3]);
        cmsCIELab target = {t[0], t[1], t[2]};
        // Worked out again through lcms, so the reported difference is tested as well as the mix.
        double found = delta_e(press, target, mix[0], mix[1], mix[2]);
        EXPECT_NEAR(found, reported, 1e-6);
        // The test's own search: every point of a grid of 17 steps and the neighbours of the
        // mix at 1 and 256 steps are no nearer.
        double best = 1e9;
        // 17 values on each axis make 4913 mixes. The last step, 16 * 4096 = 65536, is one too
        // many for 16 bits and is limited to full ink.
        for (int c = 0; c <= 16; ++c)
            for (int m = 0; m <= 16; ++m)
                for (int y = 0; y <= 16; ++y)
                    best = std::min(best, delta_e(press, target, std::min(65535, c * 4096),
                                                  std::min(65535, m * 4096), std::min(65535, y * 4096)));
        // The mix may beat the coarse grid but not lose to it; the small margin is for rounding in
        // the arithmetic.
        EXPECT_LE(found, best + 1e-9);
        // Steps of 1 show that the mix is a minimum at the full 16-bit resolution, steps of 256
        // that it is not stuck in a shallow dip. With three axes and two directions that makes 12
        // neighbours.
        for (int step : {1, 256})
            for (int axis = 0; axis < 3; ++axis)
                for (int sign : {-1, 1}) {
                    int v[3] = {mix[0], mix[1], mix[2]};
                    // For an ink already at 0 or 65535 the step outwards lands on the mix itself,
                    // which passes because equal differences are allowed.
                    v[axis] = std::min(65535, std::max(0, v[axis] + sign * step));
                    EXPECT_GE(delta_e(press, target, v[0], v[1], v[2]), found - 1e-9);
                }
    }
    cmsCloseProfile(press);
}

TEST_F(AppTest, ALabInksTiffHoldsItsMixUnnormalised)
{
    // Pure red is the full colour ink and no black: the TIFF's C, M, Y are the ink's own.
    std::string image = tmp.file("red.tif");
    std::vector<uint8_t> red;
    for (int i = 0; i < 8; ++i)
        red.insert(red.end(), {255, 0, 0});
    apptest::write_rgb_tiff(image, 4, 2, red);
    RunResult r = run_inkpair(tmp, {"-d", "1", "--ink-lab", "75,20,40", "-o", tmp.file("lab.tif"), image});
    ASSERT_EQ(0, r.status) << r.err;
    apptest::TIFFContents tif = apptest::read_tiff(tmp.file("lab.tif"));
    // Four by two pixels with four samples each, one byte a sample.
    ASSERT_EQ(4u * 2 * 4, tif.pixels.size());

    // The same ink worked out in this process; the program's file must hold what set_lab_ink_mix
    // gives here.
    InkPair app;
    DuoToneSettings s;
    const double lab[3] = {75.0, 20.0, 40.0};
    s.SetInkLab(lab);
    double difference = set_lab_ink_mix(app, s);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(s.GetColour()[c] >> 8, tif.pixels[c]) << c;
    // Pure red goes entirely to the colour ink, so the black sample stays empty and C, M, Y can be
    // read as the ink alone.
    EXPECT_EQ(0, tif.pixels[3]);
    // A light ink: normalising would have brought one of C, M, Y to full strength.
    EXPECT_LT(std::max({tif.pixels[0], tif.pixels[1], tif.pixels[2]}), 200);
    // The remaining difference is in the log.
    EXPECT_NE(std::string::npos, apptest::read_text(tmp.file("home/.inkpair_errorlog"))
                                     .find("remaining difference"));
    (void)difference;

    // A preset keeps the Lab; one of a picked ink stays as it always was.
    std::string preset = tmp.file("lab.preset");
    // Saved from settings that hold both the Lab and its mix; the Lab is written with two
    // decimals.
    save_preset(preset, s);
    EXPECT_NE(std::string::npos, apptest::read_text(preset).find("InkLab=75.00,20.00,40.00\n"));
    DuoToneSettings back;
    PresetError error;
    // Loaded into fresh settings, so a Lab found in them can only have come from the file.
    ASSERT_TRUE(load_preset(preset, back, error));
    EXPECT_TRUE(back.HasInkLab());
    EXPECT_DOUBLE_EQ(20.0, back.GetInkLab()[1]);
    // Default settings have no Lab, and the preset then must not mention one, not even as an empty
    // entry.
    save_preset(preset, DuoToneSettings());
    EXPECT_EQ(std::string::npos, apptest::read_text(preset).find("InkLab"));
    // A preset may give the Lab alone: the press decides the C,M,Y.
    write_file(preset, std::string("[DuoTone]\nHueRotation=0\nGreyGamma=1.0\nGreyContrast=1.0\n"
                                   "ColourGamma=1.0\nColourContrast=1.0\nInkName=Lab ink\n"
                                   "InkLab=75,20,40\n"));
    RunResult frompreset = run_inkpair(tmp, {"--preset", preset, "-o", tmp.file("p.tif"), image});
    ASSERT_EQ(0, frompreset.status) << frompreset.err;
    // All samples equal those made with --ink-lab, so a Lab from a preset ends in the same mix as
    // one from the command line.
    EXPECT_EQ(tif.pixels, apptest::read_tiff(tmp.file("p.tif")).pixels);
}

TEST_F(AppTest, InkListInksAreFoundInAnyCaseAndUnknownOnesListTheClosest)
{
    std::string image = tmp.file("red.tif");
    std::vector<uint8_t> red;
    for (int i = 0; i < 64; ++i)
        red.insert(red.end(), {255, 0, 0});
    apptest::write_rgb_tiff(image, 8, 8, red);
    // The user's own lists lie in this folder below the configuration, and the program picks them
    // up without being told their names.
    ASSERT_TRUE(create_path(tmp.file("config/inkpair/inks").c_str()));
    write_file(tmp.file("config/inkpair/inks/mine.tsv"),
                        "House Blue\tLab\t45\t-5\t-45\nbroken line\n");
    // The bad second line is reported on the error output, but the good entry beside it still
    // works and the program ends with 0. In a PDF name a space is written as #20, which gives the
    // plate name looked for below.
    RunResult r = run_inkpair(tmp, {"--ink-list-ink", "house BLUE", "-o", tmp.file("h.pdf"), image});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("mine.tsv:2: "));
    // The list's name names the PDF's plate.
    EXPECT_NE(std::string::npos, apptest::read_text(tmp.file("h.pdf")).find("/House#20Blue"));

    // Fluorescent inks on paper are approximate, and the proof says so; other modes do not.
    r = run_inkpair(tmp, {"--ink-list-ink", "fluorescent pink", "--proof-mode", "3", "--proof",
                          tmp.file("pink.png"), image});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("pink.png: approximate: the ink Fluorescent Pink"));
    r = run_inkpair(tmp, {"--ink-list-ink", "fluorescent pink", "--proof-mode", "2", "--proof",
                          tmp.file("pink.png"), image});
    // The same ink in mode 2 gives no warning: that proof goes through the press mix and does not
    // claim to show the ink itself.
    EXPECT_EQ(std::string::npos, r.err.find("approximate"));

    r = run_inkpair(tmp, {"--ink-list-ink", "Flourescent Pnk", "-o", tmp.file("x.tif"), image});
    // Status 2 is used for requests that cannot be met, here an unknown name. The message offers
    // three names, nearest first.
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos,
              r.err.find("unknown ink 'Flourescent Pnk'; the closest are 'Fluorescent Pink', "
                         "'Fluorescent Red', 'Fluorescent Orange'")) << r.err;
    // The ink is looked up before any output is opened, so a mistyped name leaves no file behind.
    EXPECT_FALSE(check_file_exists(tmp.file("x.tif").c_str()));
    // In order: a Lab with one number missing, L above 100, a paper name that is not known, b out
    // of range, and a proof mode past the last one, 3. Each must be refused with status 2.
    for (const char *bad : {"--ink-lab=50,0", "--ink-lab=101,0,0", "--paper=newsprint",
                            "--paper=50,0,200", "--proof-mode=4",
                            "--ink-lab=100,0,0"}) { // the last: the press mixes no ink for it
        RunResult b = run_inkpair(tmp, {bad, "-o", tmp.file("x.tif"), image});
        EXPECT_EQ(2, b.status) << bad;
    }
}

TEST_F(AppTest, InksOnPaperProofsOfFlatPatchesFollowTheModel)
{
    // White, the colour ink alone, black alone, and half of each: amounts on nodes.
    const uint8_t patches[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 0}, {128, 0, 0}};
    // Each patch 4 x 4 pixels: a PDF page needs a few points.
    std::vector<uint8_t> rgb;
    // Written row by row: each of the four rows crosses all the patches, so a patch covers four
    // neighbouring columns of the 16.
    for (int y = 0; y < 4; ++y)
        for (const auto &p : patches)
            for (int x = 0; x < 4; ++x)
                rgb.insert(rgb.end(), p, p + 3);
    std::string image = tmp.file("patches.tif");
    apptest::write_rgb_tiff(image, 16, 4, rgb);
    const double paper[3] = {88.0, 2.0, 10.0};
    const double ink[3] = {55.0, 40.0, 30.0};
    std::vector<std::string> settings = {"--ink-lab", "55,40,30", "--paper", "88,2,10"};
    std::vector<std::string> args = settings;
    // The proof and the plates come from one run, so both show the same separation of the same
    // image.
    args.insert(args.end(), {"--proof-mode", "3", "--proof", tmp.file("proof.png"), "-o",
                             tmp.file("plates.pdf"), image});
    RunResult r = run_inkpair(tmp, args);
    ASSERT_EQ(0, r.status) << r.err;

    // The amounts from Ghostscript's plates (255 there is no ink).
    ASSERT_EQ(0, run_program({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffsep",
                              "-r72", "-dInterpolateControl=0",
                              "-sOutputFile=" + tmp.file("sep.tif"), tmp.file("plates.pdf")}));
    // Ghostscript's tiffsep device writes one grey file for each plate and puts the plate's name
    // in brackets. An ink given by its Lab alone is called Ink here.
    apptest::TIFFContents black = apptest::read_tiff(tmp.file("sep(Black).tif"));
    apptest::TIFFContents colour = apptest::read_tiff(tmp.file("sep(Ink).tif"));
    // At 72 dpi a point is a pixel, so 64 samples mean a page of 16 by 4 points, one for each
    // image pixel. The indexing below depends on that.
    ASSERT_EQ(64u, black.pixels.size());
    ASSERT_EQ(64u, colour.pixels.size());

    GError *error = nullptr;
    GdkPixbuf *proof = gdk_pixbuf_new_from_file(tmp.file("proof.png").c_str(), &error);
    ASSERT_NE(nullptr, proof);
    ASSERT_EQ(16, gdk_pixbuf_get_width(proof));
    const guchar *shown = gdk_pixbuf_get_pixels(proof);
    // Three or four, depending on whether the PNG has alpha, so pixels are addressed by this count
    // and not by a fixed 3.
    int channels = gdk_pixbuf_get_n_channels(proof);

    // The model from first principles: the black ink's solid as lcms reads the press profile.
    cmsHPROFILE press = cmsOpenProfileFromFile(PressProfile().c_str(), "r");
    // Solid black ink alone, without any C, M or Y beneath it.
    cmsUInt16Number solidblack[4] = {0, 0, 0, 65535};
    cmsCIELab k = press_lab_of(press, solidblack);
    cmsCloseProfile(press);
    // Index 0 is the colour ink and index 1 the black, in t as in the amounts a below; mixing up
    // the two would give each ink the other's amount.
    double blacklab[3] = {k.L, k.a, k.b}, p[3], t[2][3];
    lab_to_xyz_here(paper, p);
    lab_to_xyz_here(ink, t[0]);
    lab_to_xyz_here(blacklab, t[1]);
    for (int patch = 0; patch < 4; ++patch) {
        // Inside the patch, on its second row.
        int x = patch * 4 + 1;
        // The plates are 16 samples wide, so adding 16 moves to the second row. Patch 2 has x = 9
        // and is read at 25, away from the patch's edges.
        size_t at = size_t(16 + x);
        // Turns the plate's scale round: 255 becomes amount 0, and 0 becomes a full 1.
        double a[2] = {(255 - colour.pixels[at]) / 255.0, (255 - black.pixels[at]) / 255.0};
        double xyz[3];
        for (int c = 0; c < 3; ++c) {
            // Starts from the bare paper, so a patch without ink is exactly the paper's colour.
            double reflect = p[c];
            // Each ink multiplies what is below it, mixed in square roots and squared again, which
            // is the Yule-Nielsen dot gain with n = 2. Amount 0 gives a factor of 1, amount 1 the
            // ink's own X, Y or Z relative to white. Half of an ink at 0.25 gives (0.5 + 0.5 *
            // 0.5) squared = 0.5625, darker than the 0.625 of a plain average.
            for (int i = 0; i < 2; ++i)
                reflect *= std::pow(1.0 - a[i] + a[i] * std::sqrt(t[i][c] / white[c]), 2.0);
            xyz[c] = reflect;
        }
        double expected[3];
        xyz_to_srgb_here(xyz, expected);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(expected[c], shown[gdk_pixbuf_get_rowstride(proof) + x * channels + c], 1.0)
                << "patch " << patch << " channel " << c << " amounts " << a[0] << ", " << a[1];
    }
    // White shows the paper, not the display's white.
    EXPECT_LT(shown[2], 240);
    g_object_unref(proof);
}

TEST_F(AppTest, WithoutTheNewSettingsEveryOutputIsAsBefore)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16; ++i)
        rgb.insert(rgb.end(), {uint8_t(i * 16), uint8_t(200 - i * 8), uint8_t(90)});
    std::string image = tmp.file("ramp.tif");
    apptest::write_rgb_tiff(image, 16, 1, rgb);
    auto run = [&](const std::vector<std::string> &extra, const std::string &stem) {
        std::vector<std::string> args = {"--ink", "20,70,10", "-o", tmp.file(stem + ".tif"),
                                         "--proof", tmp.file(stem + ".png")};
        // Extra options go in front and the image last, so the runs differ in nothing but those
        // options and the names of their files.
        args.insert(args.begin(), extra.begin(), extra.end());
        args.push_back(image);
        RunResult r = run_inkpair(tmp, args);
        EXPECT_EQ(0, r.status) << r.err;
    };
    run({"--proof-mode", "1"}, "plain");
    // A paper matters to proof mode 3 only; the TIFF never depends on the proof.
    run({"--proof-mode", "1", "--paper", "kraft"}, "paper");
    run({"--proof-mode", "3", "--paper", "kraft"}, "mode3");
    std::string plain = apptest::read_text(tmp.file("plain.tif"));
    // Whole files are compared byte for byte, so anything that changes from run to run, such as a
    // time stamp, would break these checks.
    EXPECT_EQ(plain, apptest::read_text(tmp.file("paper.tif")));
    EXPECT_EQ(plain, apptest::read_text(tmp.file("mode3.tif")));
    EXPECT_EQ(apptest::read_text(tmp.file("plain.png")), apptest::read_text(tmp.file("paper.png")));
    // Without this, the equal files above would prove little: it shows that the paper and mode 3
    // do reach the proof when they should.
    EXPECT_NE(apptest::read_text(tmp.file("plain.png")), apptest::read_text(tmp.file("mode3.png")));
}

TEST_F(AppTest, PlateViewsShowOneInkOnThePaper)
{
    InkPair app;
    // Set in memory and not saved; DisplayTable::Make gets the application object and reads mode
    // and paper from it.
    app.profilemanager.SetInt("ProofMode", PROOFMODE_INKS_ON_PAPER);
    app.profilemanager.SetString("Paper", "cream");
    DuoToneSettings s;
    const double lab[3] = {50.0, 50.0, -20.0};
    s.SetInkLab(lab);
    set_lab_ink_mix(app, s);
    // The table is made anew for each call, because the plate is one of the settings it is built
    // from. The lambda changes the shared settings, so the plate of the last call stays set
    // afterwards.
    auto shown = [&](int plate, ISDataType colour, ISDataType black) {
        s.SetPlate(plate);
        std::shared_ptr<const DisplayTable> table = DisplayTable::Make(app, s);
        // The amounts go in with the colour ink first and black second, and 0 means no ink, the
        // opposite of the plates' 255.
        ISDataType amounts[2] = {colour, black}, rgb[3];
        table->Lookup(amounts, 2, rgb, 1);
        return std::vector<ISDataType>(rgb, rgb + 3);
    };
    std::vector<ISDataType> paper = shown(DUOTONE_PLATE_BOTH, 0, 0);
    std::vector<ISDataType> both = shown(DUOTONE_PLATE_BOTH, 65535, 65535);
    EXPECT_NE(paper, shown(DUOTONE_PLATE_BOTH, 65535, 0));
    // Colour ink under the black plate's view vanishes and leaves bare paper; the next line checks
    // the same for black under the colour plate's view.
    EXPECT_EQ(paper, shown(DUOTONE_PLATE_BLACK, 65535, 0));
    EXPECT_EQ(paper, shown(DUOTONE_PLATE_COLOUR, 0, 65535));
    // With full black in the image, the colour plate's view equals the view of both plates without
    // black, so hiding a plate is the same as setting its amount to 0.
    EXPECT_EQ(shown(DUOTONE_PLATE_BOTH, 65535, 0), shown(DUOTONE_PLATE_COLOUR, 65535, 65535));
    EXPECT_NE(both, shown(DUOTONE_PLATE_BLACK, 65535, 65535));
    // Cream paper is not the display's white: its blue is short.
    EXPECT_LT(paper[2], paper[0]);
    // The same inks on the same paper keep their table; another paper is another table.
    s.SetPlate(DUOTONE_PLATE_BOTH);
    std::shared_ptr<const DisplayTable> kept = DisplayTable::Make(app, s);
    // Pointers are compared, not contents: handed the earlier table, Make must return that same
    // object while nothing it depends on has changed.
    EXPECT_EQ(kept, DisplayTable::Make(app, s, nullptr, kept));
    app.profilemanager.SetString("Paper", "white");
    EXPECT_NE(kept, DisplayTable::Make(app, s, nullptr, kept));
    // The vector still holds the cream paper's colour, so this shows that the new table has really
    // taken up the white paper.
    EXPECT_NE(paper, shown(DUOTONE_PLATE_BOTH, 0, 0));
}

TEST_F(AppTest, APsdShowsALabInkAsItsOwnLab)
{
    std::string image = tmp.file("red.tif");
    std::vector<uint8_t> red;
    for (int i = 0; i < 64; ++i)
        red.insert(red.end(), {255, 0, 0});
    apptest::write_rgb_tiff(image, 8, 8, red);
    RunResult r = run_inkpair(tmp, {"--ink-lab", "47.5,60.25,-20.5", "-o", tmp.file("lab.psd"), image});
    ASSERT_EQ(0, r.status) << r.err;
    // ImageMagick's listing of the image resources: the display info (1077) holds the
    // colour space (7, Lab) and L, a, b times 100, big-endian.
    std::string command = "convert " + tmp.file("lab.psd") + " 8bimtext:-";
    // The listing is read through a pipe, and an empty one ends the test at the search for the
    // resource below.
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        text.append(buffer, n);
    pclose(p);
    size_t at = text.find("8BIM#1077=\"");
    ASSERT_NE(std::string::npos, at) << text;
    std::string bytes;
    // The listing writes unprintable bytes as character references, so a zero byte appears as &#0;
    // and is turned back into one byte here. The value starts 11 characters after the match,
    // behind the opening quote, and runs to the closing one.
    for (size_t i = at + 11; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#') {
            size_t end = text.find(';', i);
            bytes += char(std::stoi(text.substr(i + 2, end - i - 2)));
            // Stops on the semicolon, and the loop's own step then moves past it.
            i = end;
        } else {
            bytes += text[i];
        }
    }
    // The last field read starts at byte 10 and is two bytes long, so 12 bytes are needed.
    ASSERT_GE(bytes.size(), 12u);
    // High byte first. The bytes go through uint8_t so that those above 127 do not spread their
    // sign over the other half, and the whole is taken as signed: F7 FE is 63486 unsigned, but
    // -2050 as int16_t.
    auto field = [&](size_t i) { return int16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1])); };
    EXPECT_EQ(7, field(4));
    EXPECT_EQ(4750, field(6));
    EXPECT_EQ(6025, field(8));
    // -20.5 times 100; a negative b tests that the sign survives the trip.
    EXPECT_EQ(-2050, field(10));
}

TEST_F(AppTest, TheProofsIntentAndBlackPointCompensationComeFromTheConfiguration)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16; ++i)
        rgb.insert(rgb.end(), {uint8_t(i * 16), uint8_t(i * 8), uint8_t(i * 4)});
    std::string image = tmp.file("ramp.tif");
    apptest::write_rgb_tiff(image, 16, 1, rgb);
    // Writes the whole configuration anew before each run, so a setting from one call does not
    // carry over into the next.
    auto proof = [&](const std::string &config, const char *mode, const std::string &name) {
        WriteConfig(config);
        RunResult r = run_inkpair(tmp, {"--proof-mode", mode, "--proof", tmp.file(name), image});
        EXPECT_EQ(0, r.status) << r.err;
        return apptest::read_text(tmp.file(name));
    };
    std::string absolute = proof("", "1", "absolute.png");
    std::string relative = proof("", "2", "relative.png");
    // Guards the checks below: if the two modes looked alike on this image, they could not tell
    // which intent was used.
    EXPECT_NE(absolute, relative);
    // An intent in the configuration wins over the one that goes with the mode: mode 2 now gives
    // mode 1's proof to the byte.
    EXPECT_EQ(absolute, proof("ProofIntent=4\n", "2", "asked.png"));
    std::string compensated = proof("ProofBlackPointCompensation=1\n", "2", "bpc.png");
    EXPECT_NE(relative, compensated);
    // ProofIntent=2 has the compensation built in: without the separate setting, and in mode 0, it
    // gives the same bytes as mode 2 with compensation switched on.
    EXPECT_EQ(compensated, proof("ProofIntent=2\n", "0", "bpc-intent.png"));
}
