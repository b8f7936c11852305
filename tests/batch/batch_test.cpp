// Batch conversion: the option values and their checks, and the program run as a process on
// small images made here: exit statuses, messages, the pixels and profile of the TIFF, the
// screen proof, output folders, and existing files left alone when a conversion fails.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <getopt.h>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include "batch/batchconverter.h"
#include "engine/displaytable.h"
#include "engine/duotonewriter.h"
#include "batch/batchoptions.h"
#include "engine/inkpair.h"
#include "engine/preset.h"
#include "imagefiles/isloadimage.h"
#include "imagefiles/tiffsaver.h"
#include "imagesource/devicenvalue.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "tests/fixtures/apptest.h"
#include "tests/imagefiles/imagefixtures.h"

using apptest::run_inkpair;
using apptest::RunResult;

namespace
{

// Parses a command line in-process; getopt_long starts afresh each time.
int parse(const std::vector<std::string> &args, BatchOptions &batch)
{
    // The strings are copied because getopt_long takes mutable pointers and may reorder them. The
    // pointers in argv point into this copy, so it must not change once they are collected.
    std::vector<std::string> copy = args;
    copy.insert(copy.begin(), "inkpair");
    std::vector<char *> argv;
    for (std::string &a : copy)
        argv.push_back(&a[0]);
    // A C argument vector ends with a null pointer, which argc does not count.
    argv.push_back(nullptr);
    // In glibc, 0 makes getopt_long reinitialise completely, forgetting any position left inside a
    // cluster of short options by the previous parse. Without it a second call in the same process
    // would start where the first one stopped.
    optind = 0;
    int argc = int(copy.size());
    try {
        ParseOptions(argc, argv.data(), batch);
        // optind is read after ParseOptions has run: getopt has by then moved the operands to the
        // end, so the images are the last argc - optind entries.
        batch.SetImages(argc - optind, argv.data() + optind);
    } catch (int status) {
        // ParseOptions ends a run by throwing its exit status as an int. Returning it lets a test
        // tell a refusal (0 or above) from a completed parse, which gives -1.
        return status;
    }
    return -1;
}

// Copies the channels into a plain vector, so that the tests can compare a whole ink with a
// literal list and gtest can print both sides.
std::vector<unsigned short> ink_of(const DeviceNValue &v)
{
    std::vector<unsigned short> r;
    for (int i = 0; i < v.GetCount(); ++i)
        r.push_back(v[i]);
    return r;
}

// A smooth, colourful JPEG written through GdkPixbuf.
void write_jpeg(const std::string &path, int w, int h)
{
    // Both dimensions must be at least 2, since the ramps below divide by w - 1 and h - 1. With w
    // = 20, red runs from 0 at x = 0 to 255 at x = 19.
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    guchar *p = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p[y * stride + x * 3] = guchar(x * 255 / (w - 1));
            p[y * stride + x * 3 + 1] = guchar(y * 255 / (h - 1));
            // Blue falls along the diagonal, from 255 at the top left to 0 at the bottom right, so
            // the three channels vary independently enough to give many hues.
            p[y * stride + x * 3 + 2] = guchar(255 - (x + y) * 255 / (w + h - 2));
        }
    // ASSERT_TRUE returns from the enclosing function, which is why this helper is void. A failure
    // here ends the helper, not the test that called it.
    ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr));
    g_object_unref(pb);
}

// Packs the pixels as bare RGB triples. Rows are reached through the stride, since a pixbuf may
// pad them, and an alpha channel is dropped, so that images laid out differently in memory can
// still be compared.
std::vector<guchar> pixbuf_rgb(GdkPixbuf *pb)
{
    std::vector<guchar> rgb;
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    const guchar *p = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(p[y * stride + x * n + c]);
    return rgb;
}

std::vector<guchar> png_rgb(const std::string &path)
{
    // An unreadable file gives an empty vector, which then fails the comparison with the expected
    // pixels instead of crashing the test.
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pb)
        return {};
    std::vector<guchar> rgb = pixbuf_rgb(pb);
    g_object_unref(pb);
    return rgb;
}

void write_text(const std::string &path, const std::string &text)
{
    cmstest::write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// Every name, hidden ones too: a temporary file left behind would show here.
std::set<std::string> files_in(const std::string &dir)
{
    // A folder that cannot be opened gives an empty set, the same answer as an empty folder.
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// White, black, pure red, pure cyan, mid grey and a dark red: values checkable by hand.
const std::vector<uint8_t> chart = {255, 255, 255, 0, 0, 0, 255, 0, 0,
                                    0, 255, 255, 128, 128, 128, 129, 0, 0};

}

TEST(BatchOptions, ParseOptionsFillsTheRecord)
{
    // Three parses cover the cases: every option in this list given, an output folder with the
    // settings left at their defaults, and an image on its own.
    BatchOptions b;
    ASSERT_EQ(parse({"--hue", "120", "--grey-gamma", "0.3", "--grey-contrast", "3.0",
                     "--colour-gamma", "1.5", "--colour-contrast", "2", "--ink", "#00ffff",
                     "--proof-mode", "2", "-o", "out.tif", "--proof", "p.png", "in.jpg"}, b), -1);
    EXPECT_EQ(b.output, "out.tif");
    EXPECT_EQ(b.proof, "p.png");
    EXPECT_EQ(b.images, std::vector<std::string>{"in.jpg"});
    EXPECT_EQ(b.proofmode, 2);
    EXPECT_EQ(b.settings.GetHueRotation(), 120);
    EXPECT_EQ(b.settings.GetGreyGamma(), 0.3);
    EXPECT_EQ(b.settings.GetGreyContrast(), 3.0);
    EXPECT_EQ(b.settings.GetColourGamma(), 1.5);
    EXPECT_EQ(b.settings.GetColourContrast(), 2.0);
    // #00ffff is full cyan ink. The hue of 120 given above has not altered it: parsing stores the
    // rotation beside the colour and does not apply it.
    EXPECT_EQ(ink_of(b.settings.GetColour()), (std::vector<unsigned short>{65535, 0, 0, 0}));

    BatchOptions defaults;
    ASSERT_EQ(parse({"--output-dir", "out", "a.jpg", "b.tif"}, defaults), -1);
    EXPECT_EQ(defaults.outputdir, "out");
    EXPECT_EQ(defaults.images, (std::vector<std::string>{"a.jpg", "b.tif"}));
    // -1 means that no proof mode was asked for, which keeps it distinct from a mode given on the
    // command line.
    EXPECT_EQ(defaults.proofmode, -1);
    EXPECT_EQ(defaults.settings.GetHueRotation(), 0);
    // The default ink is full magenta with yellow at five sixths: 65535 * 5 / 6 is 54612 when
    // rounded down.
    EXPECT_EQ(ink_of(defaults.settings.GetColour()), (std::vector<unsigned short>{0, 65535, 54612, 0}));

    BatchOptions window;
    ASSERT_EQ(parse({"photo.jpg"}, window), -1);
    // An image without -o, --proof or --output-dir is a request for the window, so it parses
    // without complaint but is not a batch.
    EXPECT_FALSE(window.IsBatch());
}

TEST_F(AppTest, PresetSetsEverySettingAndLaterOptionsOverrideIt)
{
    BatchOptions plain;
    ASSERT_EQ(parse({"--preset", "sepia", "-o", "o.tif", "i.jpg"}, plain), -1);
    DuoToneSettings sepia;
    PresetError error;
    // The preset is also loaded directly, and the expected values come from there, so the test
    // does not depend on the numbers stored in the preset.
    ASSERT_TRUE(load_preset(find_preset("sepia"), sepia, error));
    EXPECT_EQ(plain.settings.GetInkName(), "Sepia");
    EXPECT_EQ(plain.settings.GetColourGamma(), sepia.GetColourGamma());
    EXPECT_EQ(ink_of(plain.settings.GetColour()), ink_of(sepia.GetColour()));

    BatchOptions after;
    ASSERT_EQ(parse({"--preset", "sepia", "--colour-gamma", "2.5", "--ink-name", "Umber",
                     "-o", "o.tif", "i.jpg"}, after), -1);
    EXPECT_EQ(after.settings.GetColourGamma(), 2.5);
    EXPECT_EQ(after.settings.GetInkName(), "Umber");
    // Settings not named after the preset must keep the preset's values: an override replaces one
    // field, not the whole record.
    EXPECT_EQ(after.settings.GetGreyGamma(), sepia.GetGreyGamma());
    EXPECT_EQ(ink_of(after.settings.GetColour()), ink_of(sepia.GetColour()));

    // A preset sets every value, so settings before it are replaced.
    BatchOptions before;
    // The same two options in the opposite order: they are applied from left to right, so here the
    // preset wins over the 2.5.
    ASSERT_EQ(parse({"--colour-gamma", "2.5", "--preset", "sepia", "-o", "o.tif", "i.jpg"},
                    before), -1);
    EXPECT_EQ(before.settings.GetColourGamma(), sepia.GetColourGamma());

    // A damaged file named on the command line is refused with the key at fault.
    std::string text = "[DuoTone]\nHueRotation=12\nGreyGamma=lots\n";
    // HueRotation=12 is acceptable, so the first key at fault is GreyGamma, and that is the one
    // the message must name.
    cmstest::write_file(tmp.file("bad.preset"), std::vector<unsigned char>(text.begin(), text.end()));
    RunResult r = run_inkpair(tmp, {"--preset", tmp.file("bad.preset"), "-o", tmp.file("o.tif"),
                                    tmp.file("i.jpg")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "inkpair: " + tmp.file("bad.preset") +
                         ": damaged preset: GreyGamma: missing, or not a number from 0.3 to 3.0\n");
}

TEST(BatchOptions, InkSpecifications)
{
    // A hex colour is turned into its complement at 16 bits: 0x80 is 128, and (255 - 128) * 257 =
    // 32639. Percentages are scaled to 65535 and rounded: 85% is 54 less than 55759, that is
    // 55705, and 12.5% is 8191.875, giving 8192. Black is 0 in each accepted case.
    struct Case {
        const char *text;
        bool valid;
        std::vector<unsigned short> ink;
    } cases[] = {
        {"#FF0000", true, {0, 65535, 65535, 0}},
        {"#00ffff", true, {65535, 0, 0, 0}},
        {"#808080", true, {32639, 32639, 32639, 0}},
        {"0,100,85", true, {0, 65535, 55705, 0}},
        {"12.5,0,100", true, {8192, 0, 65535, 0}},
        {"#12345", false, {}},
        {"#GG0000", false, {}},
        {"red", false, {}},
        {"1,2", false, {}},
        {"1,2,3,4", false, {}},
        {"101,0,0", false, {}},
        {"-1,0,0", false, {}},
        {"1,,2", false, {}},
        {"", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Four channels filled with 7, a value that no accepted case yields. If parse_ink wrote
        // part of a refused ink before giving up, the 7s would show it.
        DeviceNValue ink(4, 7);
        ASSERT_EQ(parse_ink(c.text, ink), c.valid);
        if (c.valid)
            EXPECT_EQ(ink_of(ink), c.ink);
        else
            EXPECT_EQ(ink_of(ink), (std::vector<unsigned short>{7, 7, 7, 7}));
    }
}

TEST_F(AppTest, BadOptionsExitWithStatusTwo)
{
    // Values out of range or not numbers, options that contradict each other, and options that do
    // not suit the output format. None of the images is created, so status 2 rather than 1 also
    // shows that the options are checked before an image is opened.
    const std::vector<std::string> cases[] = {
        {"--hue", "360", "-o", "o.tif", "i.jpg"},
        {"--hue", "abc", "-o", "o.tif", "i.jpg"},
        {"--hue", "12.5", "-o", "o.tif", "i.jpg"},
        {"--grey-gamma", "0.2", "-o", "o.tif", "i.jpg"},
        {"--grey-contrast", "3.5", "-o", "o.tif", "i.jpg"},
        {"--colour-gamma", "nan", "-o", "o.tif", "i.jpg"},
        {"--colour-contrast", "", "-o", "o.tif", "i.jpg"},
        {"--ink", "red", "-o", "o.tif", "i.jpg"},
        {"--proof-mode", "4", "-o", "o.tif", "i.jpg"},
        {"-o", "o.tif"},
        {"-o", "o.tif", "a.jpg", "b.jpg"},
        {"--proof", "p.png", "a.jpg", "b.jpg"},
        {"--proof", "p.png", "--output-dir", "out", "a.jpg"},
        {"-o", "o.tif", "--output-dir", "out", "a.jpg"},
        {"-o", "same", "--proof", "same", "a.jpg"},
        {"--hue", "10", "a.jpg"},
        {"a.jpg", "-o"},
        {"--preset", "no such preset", "-o", "o.tif", "i.jpg"},
        {"--preset", "./missing.preset", "-o", "o.tif", "i.jpg"},
        {"--ink-name", "Black", "-o", "o.tif", "i.jpg"},
        {"--ink-name", "", "-o", "o.tif", "i.jpg"},
        {"--compress", "zip", "-o", "o.tif", "i.jpg"},
        {"--compress", "lzw", "-o", "o.pdf", "i.jpg"},
        {"--compress", "lzw", "--proof", "p.png", "i.jpg"},
        {"--compress", "lzw", "-o", "o.psd", "i.jpg"},
        {"--compress", "lzw", "--format", "pdf", "--output-dir", "out", "i.jpg"},
        {"--format", "jpeg", "--output-dir", "out", "i.jpg"},
        {"--format", "pdf", "-o", "o.tif", "i.jpg"},
        {"--no-clip", "-o", "o.tif", "i.jpg"},
        {"--no-clip", "--format", "psd", "--output-dir", "out", "i.jpg"},
        {"--no-clip", "--proof", "p.png", "i.jpg"},
    };
    for (const std::vector<std::string> &args : cases) {
        std::string line;
        for (const std::string &a : args)
            line += "[" + a + "] ";
        SCOPED_TRACE(line);
        RunResult r = run_inkpair(tmp, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // One line of explanation.
        EXPECT_NE(r.err.find("inkpair"), std::string::npos) << r.err;
        // The first newline must be the last character, which means exactly one line, properly
        // ended.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    EXPECT_FALSE(check_file_exists(tmp.file("o.tif").c_str()));
}

// Once a batch is asked for, an option the program does not understand stops it before any
// work, wherever it stands: converting without it would report another file as a success.
TEST_F(AppTest, UnknownOptionsStopABatch)
{
    std::string in = tmp.file("in.tif"), out = tmp.file("out.tif");
    apptest::write_rgb_tiff(in, 6, 1, chart);
    // The faults stand before, between and after the valid options and the image. "-qo" hides the
    // unknown letter in a cluster whose second letter is valid, and "--colour" is a prefix of both
    // --colour-gamma and --colour-contrast, so getopt cannot choose between them.
    const struct {
        std::vector<std::string> args;
        const char *complaint;
    } cases[] = {
        {{"--layers", "-o", out, in}, "unknown option --layers"},
        {{"-o", out, "--colour-gama", "0.8", "--hue", "30", in}, "unknown option --colour-gama"},
        {{"-o", out, "--hue", "30", in, "--layers=2"}, "unknown option --layers"},
        {{"-qo", out, in}, "unknown option -q"},
        {{"-o", out, "--colour", "0.8", in}, "ambiguous option --colour"},
        {{"-o", out, "--version=2", in}, "no value allowed for --version"},
        {{"-o", out, in, "--hue"}, "missing value for --hue"},
        {{in, "--proof"}, "missing value for --proof"},
    };
    run_inkpair(tmp, {"-v"}); // its stdout.txt and stderr.txt are in the folder from here on
    // Comparing whole listings catches an output file, a proof or a temporary file alike, without
    // having to guess its name.
    const std::set<std::string> before = files_in(tmp.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.complaint);
        RunResult r = run_inkpair(tmp, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "inkpair: " + std::string(c.complaint) + " (see inkpair --help)\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(files_in(tmp.path()), before);
    }

    // "--" ends the options: what follows is an image even if its name begins with "-".
    std::rename(in.c_str(), tmp.file("-in.tif").c_str());
    // The run takes place in the test folder with relative names, because a full path would begin
    // with "/" and the leading "-" would no longer be put to the test.
    RunResult r = run_inkpair(tmp, {"-o", "out.tif", "--", "-in.tif"}, 0, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(apptest::read_tiff(out).width, 6u);
}

TEST_F(AppTest, OutputPixelsAreTheHandComputedDuotone)
{
    apptest::write_rgb_tiff(tmp.file("chart.tif"), 6, 1, chart);
    // Each group of four bytes is one chart pixel as C, M, Y, K. With fresh settings mid grey
    // gives black 255 - 128 = 127, and cyan gives 85, which is 255 less the mean of 0, 255 and
    // 255. Dark red gives magenta 129, yellow 107 (five sixths of 129) and black 126. Grey
    // contrast 2 doubles the black: 85 becomes 170, 127 becomes 254, 126 becomes 252, and 255
    // stays at the limit. The coloured part moves to the cyan channel.
    struct Case {
        const char *name;
        std::vector<std::string> settings;
        std::vector<uint8_t> cmyk;
    } cases[] = {
        {"fresh settings", {},
         {0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 213, 0, 0, 0, 0, 85, 0, 0, 0, 127, 0, 129, 107, 126}},
        {"cyan ink, grey contrast 2", {"--ink", "#00FFFF", "--grey-contrast", "2"},
         {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 170, 0, 0, 0, 254, 129, 0, 0, 252}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.settings;
        args.insert(args.end(), {"-o", tmp.file("out.tif"), tmp.file("chart.tif")});
        RunResult r = run_inkpair(tmp, args);
        ASSERT_EQ(r.status, 0) << r.err;
        // A conversion that succeeds says nothing, so any stray warning fails the test here.
        EXPECT_EQ(r.err, "");
        apptest::TIFFContents t = apptest::read_tiff(tmp.file("out.tif"));
        EXPECT_EQ(t.width, 6u);
        EXPECT_EQ(t.height, 1u);
        EXPECT_EQ(t.photometric, PHOTOMETRIC_SEPARATED);
        EXPECT_EQ(t.inkset, INKSET_CMYK);
        EXPECT_EQ(t.spp, 4);
        EXPECT_EQ(t.bps, 8);
        EXPECT_EQ(t.compression, COMPRESSION_NONE);
        EXPECT_EQ(t.pixels, c.cmyk);
        // The embedded profile must be the press profile's file byte for byte, not merely an
        // equivalent one.
        EXPECT_EQ(t.icc, cmstest::read_file(PressProfile()));
    }

    // The press profile comes from the configuration, as the window reads it.
    WriteConfig("DefaultCMYKProfile=other_cmyk.icc\n");
    ASSERT_EQ(run_inkpair(tmp, {"-o", tmp.file("out.tif"), tmp.file("chart.tif")}).status, 0);
    EXPECT_EQ(apptest::read_tiff(tmp.file("out.tif")).icc, cmstest::read_file(profiles + "/other_cmyk.icc"));
}

// A camera-style JPEG (4:2:0, a restart marker after every row of blocks, an odd size) is
// decoded in strips on several threads where the machine has cores to spare; the file must
// be the one a single decoder gives.
TEST_F(AppTest, RestartMarkerJPEGGivesTheSerialFile)
{
    // With 2 by 2 subsampling a block group covers 16 by 16 pixels. 301 is 18 * 16 + 13 and 517 is
    // 32 * 16 + 5, so both the right and the bottom edge end in a partly used group, and there are
    // 33 rows of groups to divide into strips.
    JPEGRecipe recipe;
    recipe.width = 301;
    recipe.height = 517;
    recipe.hsamp = recipe.vsamp = 2;
    recipe.restartrows = 1;
    recipe.quality = 90;
    // A fixed formula, different in each component, gives detail that changes from row to row. A
    // strip decoded out of place or joined wrongly would therefore alter the pixels.
    recipe.sample = [](int x, int y, int c) {
        return unsigned((x * (c + 3) + y * y / 7 + (x ^ y) * c) & 255);
    };
    write_file(tmp.file("camera.jpg"), make_jpeg(recipe));
    RunResult r = run_inkpair(tmp, {"--hue", "40", "-o", tmp.file("batch.tif"), tmp.file("camera.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    {
        // The reference is built in this process from the same steps: the same hue, the normalised
        // ink, and the image loaded with 1 as the second argument where other tests leave it out.
        InkPair app;
        DuoToneSettings settings;
        settings.SetHueRotation(40);
        settings.NormaliseColour();
        RefCountPointer<ImageSource> chain(
            app.BuildDuoTone(ISLoadImage(tmp.file("camera.jpg").c_str(), 1), settings));
        TIFFSaver saver(tmp.file("serial.tif").c_str(), chain, false, 0, COMPRESSION_NONE);
        saver.Save();
    }
    apptest::TIFFContents batch = apptest::read_tiff(tmp.file("batch.tif"));
    EXPECT_EQ(batch.height, 517u);
    // The comparison is made as a bool, so a mismatch is reported without gtest printing the pixel
    // data.
    EXPECT_TRUE(batch.pixels == apptest::read_tiff(tmp.file("serial.tif")).pixels);

    // Compressed, the strips are compressed on the workers: still the file of one thread
    // writing rows, byte for byte (517 rows leave a short last strip).
    for (const char *scheme : {"lzw", "deflate"}) {
        SCOPED_TRACE(scheme);
        r = run_inkpair(tmp, {"--hue", "40", "--compress", scheme, "-o", tmp.file("batch.tif"),
                              tmp.file("camera.jpg")});
        ASSERT_EQ(r.status, 0) << r.err;
        InkPair app;
        DuoToneSettings settings;
        settings.SetHueRotation(40);
        settings.NormaliseColour();
        // The chain is built afresh for each scheme, so that the saver reads a source that has not
        // been run through before.
        RefCountPointer<ImageSource> chain(
            app.BuildDuoTone(ISLoadImage(tmp.file("camera.jpg").c_str(), 1), settings));
        {
            // The block ends the saver's life before the file is read back for the comparison
            // below.
            TIFFSaver saver(tmp.file("serial.tif").c_str(), chain, false, 0, parse_compression(scheme));
            saver.Save();
        }
        // Here the whole files are compared, not just the pixels: strip offsets, strip sizes and
        // tags must agree as well.
        EXPECT_TRUE(cmstest::read_file(tmp.file("batch.tif")) == cmstest::read_file(tmp.file("serial.tif")));
    }
}

// Without a display the command-line program answers as the window program would (the
// same output and status) without starting it; GTK's own options still go to the window.
TEST_F(AppTest, WithoutADisplayTheAnswerIsTheWindowProgramsOwn)
{
    // Runs one of the two programs with DISPLAY unset and collects its exit status and both output
    // streams. The same argv[0] is passed to either program, because getopt puts that name in its
    // messages and the texts could not match otherwise.
    auto run = [&](const std::string &program, const std::vector<std::string> &args) {
        std::string outname = tmp.file("out.txt"), errname = tmp.file("err.txt");
        // The window program is given the name it gets when started for inkpair.
        std::string name = apptest::inkpair_program();
        std::vector<char *> argv{const_cast<char *>(name.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        RunResult r;
        pid_t pid = fork();
        if (pid == 0) {
            // The child redirects its own streams and environment, so the test process keeps its
            // output and its DISPLAY. Opening with O_TRUNC clears what the previous run left.
            dup2(open(outname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(errname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            unsetenv("DISPLAY");
            execv(program.c_str(), argv.data());
            // Reached when execv fails. _exit leaves without running the exit handlers or flushing
            // the buffers the child inherited from the test process.
            _exit(127);
        }
        int status = 0;
        // The status is filled in only after a normal exit. A program ended by a signal leaves
        // RunResult's initial value in place.
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            r.status = WEXITSTATUS(status);
        r.out = apptest::read_text(outname);
        r.err = apptest::read_text(errname);
        return r;
    };
    write_jpeg(tmp.file("photo.jpg"), 20, 10);
    const std::vector<std::vector<std::string> > cases = {
        {"--bad-option"}, {"-h"}, {"--version"}, {tmp.file("photo.jpg")}, {"--hue", "40"},
        {"--hue"}, {"-d", "4", "--no-such", tmp.file("photo.jpg")},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(args[0]);
        // The window program's answer is the expected value, so the test holds whatever the
        // wording of the messages, as long as both programs agree.
        RunResult window = run(std::string(INKPAIR_BINARY_DIR) + "/inkpair-window", args);
        RunResult r = run(apptest::inkpair_program(), args);
        EXPECT_EQ(r.status, window.status);
        EXPECT_EQ(r.out, window.out);
        EXPECT_EQ(r.err, window.err);
    }
    RunResult bad = run(apptest::inkpair_program(), {"--bad-option"});
    // Outside a batch an unknown option is reported in getopt's own words and the start-up goes on
    // to the display. Both messages therefore appear, and the status is 1, not the 2 that stops a
    // batch.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("unrecognized option '--bad-option'"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("inkpair: cannot open the display"), std::string::npos) << bad.err;
    // A GTK option is the window's to read: GTK says so when it cannot load the module.
    RunResult gtk = run(apptest::inkpair_program(), {"--gtk-module", "inkpair-no-such-module"});
    EXPECT_NE(gtk.err.find("inkpair-no-such-module"), std::string::npos) << gtk.err;
}

// Batch runs never start GTK, a proof included: GTK would try the modules GTK_MODULES names
// and complain about one that does not exist. The window's start-up shows that it would.
TEST_F(AppTest, BatchModeDoesNotStartGTK)
{
    write_jpeg(tmp.file("photo.jpg"), 20, 10);
    SavedEnv modules("GTK_MODULES");
    // Set in the test process and inherited by the programs started below.
    setenv("GTK_MODULES", "inkpair-no-such-module", 1);
    RunResult r = run_inkpair(tmp, {"--proof", tmp.file("proof.png"), "-o", tmp.file("out.tif"),
                                    tmp.file("photo.jpg")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(check_file_exists(tmp.file("proof.png").c_str()));
    // The control run: the same variable with no batch option. Without it, the empty error text
    // above could simply mean that the variable had no effect.
    r = run_inkpair(tmp, {tmp.file("photo.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("inkpair-no-such-module"), std::string::npos) << r.err;
}

TEST_F(AppTest, BatchFileIsWhatTheWindowSaves)
{
    write_jpeg(tmp.file("photo.jpg"), 67, 45);
    std::vector<std::string> settings = {"--ink", "0,50,25", "--hue", "30", "--grey-gamma", "1.5",
                                         "--colour-contrast", "1.2"};
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"-o", tmp.file("batch.tif"), tmp.file("photo.jpg")});
    RunResult r = run_inkpair(tmp, args);
    ASSERT_EQ(r.status, 0) << r.err;

    // The window's save: a normalised copy of the settings, the chain into an 8-bit TIFF.
    BatchOptions b;
    args = settings;
    // An output and an image are added because settings without an output are refused. The two
    // names are merely parsed, and the files need not exist.
    args.insert(args.end(), {"-o", "x.tif", "photo.jpg"});
    ASSERT_EQ(parse(args, b), -1);
    DuoToneSettings copy(b.settings);
    copy.NormaliseColour();
    // 50% and 25% are stored as about half and a quarter of 65535. Normalising scales them
    // together until the strongest channel is nearly full: 65532 and 32766, still two to one. The
    // small shortfall from 65535 comes from integer scaling and is part of the expected result.
    EXPECT_EQ(ink_of(copy.GetColour()), (std::vector<unsigned short>{0, 65532, 32766, 0}));
    {
        InkPair app;
        // The loaded image is handed on to the chain, and the test does not delete it separately.
        ImageSource *photo = ISLoadImage(tmp.file("photo.jpg").c_str());
        RefCountPointer<ImageSource> chain(app.BuildDuoTone(photo, copy));
        TIFFSaver saver(tmp.file("window.tif").c_str(), chain, false, 0, COMPRESSION_NONE);
        saver.Save();
    }
    EXPECT_EQ(cmstest::read_file(tmp.file("batch.tif")), cmstest::read_file(tmp.file("window.tif")));
}

TEST_F(AppTest, ProofIsTheFullSizePreview)
{
    write_jpeg(tmp.file("photo.jpg"), 40, 30);
    // The stored mode is 1, so the pass with mode 2 shows that the command line takes precedence
    // over the configuration.
    WriteConfig("ProofMode=1\n");
    // Indexed by the proof mode itself, so entry 0 stays empty.
    std::vector<guchar> proofs[3];
    for (int mode = 1; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        std::string png = tmp.file("proof" + std::to_string(mode) + ".png");
        RunResult r = run_inkpair(tmp, {"--ink", "0,50,25", "--proof-mode", std::to_string(mode),
                                        "--proof", png, "-o", tmp.file("out.tif"), tmp.file("photo.jpg")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(check_file_exists(tmp.file("out.tif").c_str()));
        proofs[mode] = png_rgb(png);

        // The preview: the chain (which normalises the ink) through the display table.
        InkPair app;
        // The in-process program is given the same mode through its settings, standing in for
        // --proof-mode.
        app.profilemanager.SetInt("ProofMode", mode);
        DuoToneSettings settings;
        ASSERT_TRUE(parse_ink("0,50,25", settings.GetColour()));
        std::unique_ptr<ImageSource> shown(
            BuildPreviewChain(app, ISLoadImage(tmp.file("photo.jpg").c_str()), settings,
                              DisplayTable::Make(app, settings)));
        GdkPixbuf *pb = pixbuf_from_imagesource(shown.get(), 255, 255, 255, nullptr, nullptr);
        ASSERT_NE(pb, nullptr);
        EXPECT_EQ(proofs[mode], pixbuf_rgb(pb));
        g_object_unref(pb);
    }
    EXPECT_NE(proofs[1], proofs[2]) << "--proof-mode made no difference";

    // Without a press profile there is no proof; the TIFF is still written, without a profile.
    WriteConfig("DefaultCMYKProfile=missing.icc\n");
    // The file from the earlier runs is removed, so that the one read below must come from this
    // run.
    unlink(tmp.file("out.tif").c_str());
    RunResult r = run_inkpair(tmp, {"--proof", tmp.file("none.png"), "-o", tmp.file("out.tif"),
                                    tmp.file("photo.jpg")});
    // A failed proof makes the status 1 even though the TIFF was written: the two outputs succeed
    // or fail separately.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "inkpair: " + tmp.file("photo.jpg") +
                         ": Conversion to RGB failed - check ICC profiles.\n");
    EXPECT_FALSE(check_file_exists(tmp.file("none.png").c_str()));
    EXPECT_TRUE(apptest::read_tiff(tmp.file("out.tif")).icc.empty());
}

TEST_F(AppTest, OutputFolderNamesEachImageAndReportsFailures)
{
    ASSERT_TRUE(create_path(tmp.file("a").c_str()));
    ASSERT_TRUE(create_path(tmp.file("b").c_str()));
    // The first two images share the base name "photo" in different folders and so want the same
    // output name. The 6 pixel width of this one, against 8 for the other, shows later whose
    // pixels were kept.
    apptest::write_rgb_tiff(tmp.file("a/photo.tif"), 6, 1, chart);
    write_jpeg(tmp.file("b/photo.jpg"), 8, 8);
    write_jpeg(tmp.file("scan.v2.jpeg"), 8, 8);
    write_text(tmp.file("notes.jpg"), "not an image");

    // Neither "out" nor "out/duo" exists yet, so the program has to create both levels.
    RunResult r = run_inkpair(tmp, {"--output-dir", tmp.file("out/duo"), tmp.file("a/photo.tif"),
                                    tmp.file("notes.jpg"), tmp.file("b/photo.jpg"), tmp.file("scan.v2.jpeg")});
    EXPECT_EQ(r.status, 1);
    // The folder and the last extension are dropped and "-duotone.tif" is added. "scan.v2.jpeg"
    // keeps its inner dot and becomes "scan.v2-duotone.tif".
    EXPECT_EQ(files_in(tmp.file("out/duo")),
              (std::set<std::string>{"photo-duotone.tif", "scan.v2-duotone.tif"}));
    EXPECT_EQ(apptest::read_tiff(tmp.file("out/duo/photo-duotone.tif")).width, 6u);

    // One line per failure, the failing image named; the others were still converted.
    std::vector<std::string> lines;
    // Each pass takes the text up to the next newline. A last piece without a newline would be
    // left out.
    for (size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.err.substr(start, end - start));
    ASSERT_EQ(lines.size(), 2u) << r.err;
    // rfind with position 0 can match at the start alone, so this tests for a prefix. The reason
    // that follows comes from the image loader and is left open.
    EXPECT_EQ(lines[0].rfind("inkpair: " + tmp.file("notes.jpg") + ": ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "inkpair: " + tmp.file("b/photo.jpg") + ": not written: " +
                            tmp.file("out/duo/photo-duotone.tif") + " already holds " +
                            tmp.file("a/photo.tif"));
}

TEST_F(AppTest, FailedConversionLeavesTheExistingFile)
{
    write_text(tmp.file("notes.jpg"), "not an image");
    ASSERT_TRUE(create_path(tmp.file("work").c_str()));
    write_text(tmp.file("work/out.tif"), "the user's old file");
    std::vector<unsigned char> old = cmstest::read_file(tmp.file("work/out.tif"));

    RunResult r = run_inkpair(tmp, {"-o", tmp.file("work/out.tif"), tmp.file("notes.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("inkpair: " + tmp.file("notes.jpg") + ": ", 0), 0u) << r.err;
    EXPECT_EQ(cmstest::read_file(tmp.file("work/out.tif")), old);
    // The output's folder must hold nothing new, hidden names included, which shows that the
    // temporary file was removed after the failure.
    EXPECT_EQ(files_in(tmp.file("work")), std::set<std::string>{"out.tif"});

    // A disk that fills up while the file is written.
    std::vector<uint8_t> grey(size_t(300) * 200 * 3, 100);
    apptest::write_rgb_tiff(tmp.file("big.tif"), 300, 200, grey);
    // The output needs 300 * 200 * 4 = 240000 bytes for its pixels, well over the limit of 100000,
    // so the write fails part of the way through.
    r = run_inkpair(tmp, {"-o", tmp.file("work/out.tif"), tmp.file("big.tif")}, 100000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "inkpair: Can't save " + tmp.file("work/out.tif") +
                         ": writing failed (File too large)\n");
    EXPECT_EQ(cmstest::read_file(tmp.file("work/out.tif")), old);
    EXPECT_EQ(files_in(tmp.file("work")), std::set<std::string>{"out.tif"});

    // The screen proof too: the proof's name and the system's reason, not the temporary file.
    std::vector<uint8_t> noise(size_t(300) * 200 * 3);
    uint32_t seed = 1;
    // A generator with a fixed seed, so every run gets the same noise. Unsigned arithmetic wraps
    // by definition, and the shift takes higher bits because the low ones repeat after short
    // periods. Noise hardly compresses, so the PNG of 180000 bytes of pixels cannot slip under the
    // 20000 byte limit as a flat grey would.
    for (uint8_t &v : noise)
        v = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    apptest::write_rgb_tiff(tmp.file("noise.tif"), 300, 200, noise);
    r = run_inkpair(tmp, {"--proof", tmp.file("work/proof.png"), tmp.file("noise.tif")}, 20000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "inkpair: Can't save " + tmp.file("work/proof.png") +
                         ": writing failed (File too large)\n");
    EXPECT_EQ(files_in(tmp.file("work")), std::set<std::string>{"out.tif"});

    // An output that cannot be created is named as the file at fault.
    apptest::write_rgb_tiff(tmp.file("chart.tif"), 6, 1, chart);
    // Unlike --output-dir, -o does not create a missing folder.
    r = run_inkpair(tmp, {"-o", tmp.file("missing/out.tif"), tmp.file("chart.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "inkpair: Can't save " + tmp.file("missing/out.tif") + ": the folder " +
                         tmp.file("missing") + " does not exist (No such file or directory)\n");

    // A name the file system cannot hold is refused before the image is read: the broken
    // image is never reached.
    std::string toolong = tmp.file("work/" + std::string(300, 'n') + ".tif");
    r = run_inkpair(tmp, {"-o", toolong, tmp.file("notes.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "inkpair: Can't save " + toolong +
                         ": the name is too long for the file system (File name too long)\n");
    EXPECT_EQ(files_in(tmp.file("work")), std::set<std::string>{"out.tif"});
}

TEST_F(AppTest, InterruptedConversionLeavesNoTemporaryFile)
{
    // Large enough that the conversion is still running when the signal arrives.
    const int w = 4000, h = 3000;
    // 36 million bytes of RGB, which become 48 million bytes of CMYK.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 7 / 5);
    apptest::write_rgb_tiff(tmp.file("big.tif"), w, h, rgb);
    ASSERT_TRUE(create_path(tmp.file("work").c_str()));
    write_text(tmp.file("work/out.tif"), "the user's old file");
    std::string program = apptest::inkpair_program();

    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            // The list of arguments must end with a null of pointer type. A bare 0 or NULL might
            // be passed as an integer through the variable arguments.
            execl(program.c_str(), program.c_str(), "-o", tmp.file("work/out.tif").c_str(),
                  tmp.file("big.tif").c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // The signal comes once the temporary file is being written.
        bool writing = false;
        // Polls for up to 20000 waits of half a millisecond, at least ten seconds in all. The
        // folder starts with out.tif alone, so a second name means that the temporary file now
        // exists. Signalling earlier could hit the program before it has anything to clean up.
        for (int i = 0; i < 20000 && !writing; ++i) {
            writing = files_in(tmp.file("work")).size() > 1;
            if (!writing)
                usleep(500);
        }
        EXPECT_TRUE(writing);
        // The child has not been waited for yet, so its process number cannot have passed to
        // another process, even if it has already ended.
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Ended by the signal, as the shell expects (it reports 130, 143, 129).
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        // The program must clean up and then still die of the same signal. Ending with exit(130)
        // instead would fail the WIFSIGNALED check above.
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(files_in(tmp.file("work")), std::set<std::string>{"out.tif"});
        EXPECT_EQ(apptest::read_text(tmp.file("work/out.tif")), "the user's old file");
    }
}

TEST_F(AppTest, BigTIFFIsAnnounced)
{
    apptest::write_rgb_tiff(tmp.file("chart.tif"), 6, 1, chart);
    BatchOptions options;
    ASSERT_EQ(parse({"-o", tmp.file("out.tif"), tmp.file("chart.tif")}, options), -1);
    options.images = {tmp.file("chart.tif")};
    std::string errname = tmp.file("errors.txt");
    // The converter writes its messages to the stream it is given, so they can be checked here
    // without starting a process.
    FILE *errors = fopen(errname.c_str(), "w");
    ASSERT_NE(errors, nullptr);
    int status;
    LogCapture log(1);
    {
        // Every file counts as one that classic TIFF cannot hold.
        TIFFSaver::SetBigTIFFLimit(1);
        InkPair app;
        BatchConverter converter(app, options, errors);
        status = converter.Run();
        TIFFSaver::SetBigTIFFLimit(0);
    }
    // Closing flushes the buffered messages, which must reach the file before it is read.
    fclose(errors);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(apptest::read_text(errname),
              "inkpair: " + tmp.file("out.tif") +
                  ": larger than 4 GiB: written as BigTIFF, which some programs cannot read\n");
    EXPECT_TRUE(log.Contains(tmp.file("out.tif") + ": larger than 4 GiB: written as BigTIFF"));
    TIFF *tif = TIFFOpen(tmp.file("out.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_TRUE(TIFFIsBigTIFF(tif));
    TIFFClose(tif);

    // A BigTIFF that could not be written is not announced as written: only the failure is
    // told. The file size limit stops the write, in a process of its own.
    pid_t pid = fork();
    // A process of its own is needed because a lowered hard limit cannot be raised again without
    // privileges, and it would hamper the tests that follow.
    if (pid == 0) {
        // Opening with "w" empties the file, so the announcement from the first run cannot be
        // mistaken for one from this run.
        FILE *failed = fopen(errname.c_str(), "w");
        // By default SIGXFSZ kills a process that exceeds the limit. Ignored, it lets the write
        // fail with EFBIG, which is the "File too large" in the message.
        signal(SIGXFSZ, SIG_IGN);
        // The 100 bytes hold for the error file as well. The expected message has 54 bytes besides
        // the path of out.tif, so a path longer than 46 bytes would cut it short.
        struct rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        TIFFSaver::SetBigTIFFLimit(1);
        InkPair app;
        BatchConverter converter(app, options, failed);
        int result = converter.Run();
        // _exit does not flush stdio buffers, so without this the message would be lost.
        fclose(failed);
        _exit(result);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(apptest::read_text(errname),
              "inkpair: Can't save " + tmp.file("out.tif") + ": writing failed (File too large)\n");
}

TEST_F(AppTest, DecimalPointsWhateverTheLocale)
{
    // A locale whose decimal separator is a comma, built here: GTK sets the user's locale
    // before the options are read.
    std::string locales = tmp.file("locales");
    ASSERT_TRUE(create_path(locales.c_str()));
    std::string build = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
    // Systems without localedef or the German locale sources skip the test rather than fail it.
    if (system(build.c_str()) != 0)
        GTEST_SKIP() << "cannot build a German locale here";
    SavedEnv locpath("LOCPATH"), lcall("LC_ALL");
    // glibc looks for locales in the LOCPATH folder first, so the one just built is found without
    // being installed. The program inherits both variables.
    setenv("LOCPATH", locales.c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);

    apptest::write_rgb_tiff(tmp.file("chart.tif"), 6, 1, chart);
    // "12.5,50,0" must still read as three numbers: the point is the decimal sign and the comma
    // separates the inks, even where the locale uses the comma for decimals.
    RunResult r = run_inkpair(tmp, {"--grey-gamma", "1.5", "--ink", "12.5,50,0", "-o",
                                    tmp.file("out.tif"), tmp.file("chart.tif")});
    EXPECT_EQ(r.status, 0) << r.err;
    // The other half of the rule: "1,5" is what a German user might type, and it is refused as a
    // bad value with status 2, not read as 1.5 or cut to 1.
    EXPECT_EQ(run_inkpair(tmp, {"--grey-gamma", "1,5", "-o", tmp.file("out.tif"),
                                tmp.file("chart.tif")}).status, 2);
}

// A stored press profile that cannot serve: the default press profile stands in for the run,
// the user is told once, and the configuration file is left as it was.
TEST_F(AppTest, UnusableStoredPressProfileGivesWayToTheDefault)
{
    // The fallback has to be present in the test's profile folder under its default name. Its
    // bytes are kept to compare with the profile embedded later.
    std::vector<unsigned char> fallback = cmstest::read_file(cmstest::gs_profile("default_cmyk.icc"));
    cmstest::write_file(profiles + "/default_cmyk.icc", fallback);
    write_jpeg(tmp.file("photo.jpg"), 8, 6);
    struct Case
    {
        const char *name;
        std::string stored, problem;
    } cases[] = {
        {"an RGB profile", "wide_rgb.icc", "wide_rgb.icc is not a CMYK profile."},
        {"a missing file", "gone.icc", "Can't open gone.icc as an ICC profile."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig("DefaultCMYKProfile=" + c.stored + "\n");
        // Taken before the program starts in either form, so the comparison at the end covers both
        // the in-process run and the separate one.
        std::vector<unsigned char> config = cmstest::read_file(ConfigFileName());
        {
            InkPair app;
            // The replacement is visible through the ordinary setting, so code that asks for the
            // press profile gets the usable one without knowing about the change.
            EXPECT_STREQ("default_cmyk.icc", app.profilemanager.GetString("DefaultCMYKProfile"));
            EXPECT_EQ(c.problem + " The default press profile is used instead.",
                      app.PressProfileNotice(false));
        }
        // Removes the previous case's output, whose embedded profile would otherwise satisfy the
        // check below.
        unlink(tmp.file("out.tif").c_str());
        RunResult r = run_inkpair(tmp, {"-o", tmp.file("out.tif"), tmp.file("photo.jpg")});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("inkpair: warning: " + c.problem + " The default press profile is used instead.\n",
                  r.err);
        EXPECT_TRUE(apptest::read_tiff(tmp.file("out.tif")).icc ==
                    std::vector<uint8_t>(fallback.begin(), fallback.end()));
        EXPECT_TRUE(config == cmstest::read_file(ConfigFileName()));
    }
    // A usable one is kept, without a word.
    WriteConfig("");
    InkPair app;
    EXPECT_STREQ("press.icc", app.profilemanager.GetString("DefaultCMYKProfile"));
    EXPECT_EQ("", app.PressProfileNotice(false));
}
