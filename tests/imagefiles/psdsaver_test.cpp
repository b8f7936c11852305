// The Photoshop file as image editors read it: GIMP in batch mode and ImageMagick report
// the channels' names and every pixel, the spot colour and resolution, and the press's
// black as the grey profile; oversized images and reserved ink names are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>
#include <lcms2.h>
#include "cms/cmsprofile.h"
#include "imagefiles/psdsaver.h"
#include "imagesource/inkrules.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace
{

// What a shell command writes on stdout and stderr.
std::string output_of(const std::string &command)
{
    std::string text;
    if (FILE *p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
            text.append(buffer, n);
        pclose(p);
    }
    return text;
}

std::string shell_quoted(const std::string &text)
{
    std::string q = "'";
    for (char ch : text)
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

RefCountPointer<CMSProfile> press()
{
    return RefCountPointer<CMSProfile>(
        new CMSProfile("/usr/share/color/icc/ghostscript/default_cmyk.icc"));
}

DeviceNValue orange()
{
    DeviceNValue v(4);
    v[0] = 0;
    v[1] = 30000;
    v[2] = 60000;
    v[3] = 0;
    return v;
}

// Amounts that differ in every pixel and between the plates: colour, then black.
const int W = 6, H = 4;
ISDataType colour_at(int y, int x) { return ISDataType((x * 40 + y * 9) * 257); }
ISDataType black_at(int y, int x) { return ISDataType((250 - x * 17 - y * 31) * 257); }

TestSource *chart(double ppi = 300)
{
    TestSource *s = new TestSource(W, H, IS_TYPE_DEVICEN, 2, [](int y, int x, int sample) {
        return sample == 0 ? colour_at(y, x) : black_at(y, x);
    });
    s->xres = s->yres = ppi;
    return s;
}

// The plates as an editor shows them: 0 is full ink.
std::vector<int> plate(bool black)
{
    std::vector<int> p;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            p.push_back(255 - ((black ? black_at(y, x) : colour_at(y, x)) >> 8));
    return p;
}

void write_psd(const std::string &path, const std::string &inkname, const PSDLab *lab = nullptr)
{
    PSDSaver saver(path.c_str(), RefCountPointer<ImageSource>(chart()), orange(), inkname, press(),
                   lab);
    ASSERT_TRUE(saver.Save());
}

struct Drawable
{
    std::string kind, name;
    std::vector<int> pixels;
};

// GIMP's report of a file: its resolution line and drawables.
std::vector<Drawable> gimp_report(const TempDir &tmp, const std::string &file, std::string *resolution)
{
    std::string script = std::string("(begin (load \"") + INKPAIR_SOURCE_DIR +
                         "/tests/imagefiles/gimp_channels.scm\") (inkpair-report \"" + file + "\"))";
    // A private home keeps GIMP's first-run files out of the user's.
    std::string text = output_of("HOME=" + tmp.path() + " XDG_CONFIG_HOME=" + tmp.path() +
                                 " gimp-console-2.10 -i -d -f -n --stack-trace-mode never -b " +
                                 shell_quoted(script) + " -b '(gimp-quit 0)'");
    std::vector<Drawable> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find("resolution ");
        if (at != std::string::npos)
            *resolution = line.substr(at + 11);
        for (const char *kind : {"layer [", "channel ["}) {
            at = line.find(kind);
            if (at == std::string::npos)
                continue;
            Drawable d;
            d.kind = std::string(kind, strlen(kind) - 2);
            size_t open = at + strlen(kind), close = line.find("]", open);
            d.name = line.substr(open, close - open);
            std::istringstream values(line.substr(close + 1));
            int v;
            while (values >> v)
                d.pixels.push_back(v);
            found.push_back(d);
        }
    }
    EXPECT_FALSE(found.empty()) << text;
    return found;
}

// ImageMagick's 8BIMTEXT form of a resource: its bytes, written as "&#N;" where not
// printable.
std::string resource_bytes(const std::string &psd, int id)
{
    std::string text = output_of("convert " + shell_quoted(psd) + " 8bimtext:-");
    std::string key = "8BIM#" + std::to_string(id) + "=\"";
    size_t at = text.find(key);
    if (at == std::string::npos)
        return std::string();
    std::string bytes;
    for (size_t i = at + key.size(); i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#') {
            size_t end = text.find(';', i);
            bytes += char(std::stoi(text.substr(i + 2, end - i - 2)));
            i = end;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

}

TEST(PSDSaver, GimpShowsTheBlackPlateAndTheNamedSpotChannel)
{
    TempDir tmp;
    const std::string inkname = "Fluorescent Pink \xc3\xa9"; // not ASCII: the UTF-16 names
    write_psd(tmp.file("duo.psd"), inkname);
    std::string resolution;
    std::vector<Drawable> seen = gimp_report(tmp, tmp.file("duo.psd"), &resolution);
    ASSERT_EQ(2u, seen.size());
    // GIMP makes the grey channel its one layer; the spot channel keeps its name.
    EXPECT_EQ("layer", seen[0].kind);
    EXPECT_EQ(plate(true), seen[0].pixels);
    EXPECT_EQ("channel", seen[1].kind);
    EXPECT_EQ(inkname, seen[1].name);
    EXPECT_EQ(plate(false), seen[1].pixels);
    EXPECT_EQ("300.0 300.0", resolution);
}

TEST(PSDSaver, ImageMagickReadsBothPlatesAndTheSpotColour)
{
    TempDir tmp;
    write_psd(tmp.file("duo.psd"), "Orange");
    EXPECT_EQ("6x4 Gray", output_of("identify -format '%wx%h %[colorspace]' " + tmp.file("duo.psd")));
    // ImageMagick takes the grey channel as the picture and the spot channel as its alpha.
    struct Case {
        const char *what;
        const char *option;
        bool black;
    } const cases[] = {{"grey channel", "-alpha off", true}, {"spot channel", "-alpha extract", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string raw = output_of("convert " + tmp.file("duo.psd") + " " + c.option + " -depth 8 gray:-");
        std::vector<int> pixels(raw.begin(), raw.end());
        for (int &v : pixels)
            v &= 255;
        EXPECT_EQ(plate(c.black), pixels);
    }

    std::string names = resource_bytes(tmp.file("duo.psd"), 1045);
    EXPECT_EQ(std::string("\0\0\0\7\0O\0r\0a\0n\0g\0e\0\0", 18), names);
    // The display colour: Lab as L x 100, a and b x 100, 100 % solid, a spot channel.
    std::string display = resource_bytes(tmp.file("duo.psd"), 1077);
    ASSERT_EQ(17u, display.size());
    auto field = [&](size_t at) { return int16_t(uint8_t(display[at]) << 8 | uint8_t(display[at + 1])); };
    RefCountPointer<CMSProfile> p = press();
    PSDLab lab = PSDSaver::InkLab(*p, orange());
    EXPECT_EQ(7, field(4));
    EXPECT_EQ(std::lround(lab.L * 100), field(6));
    EXPECT_EQ(std::lround(lab.a * 100), field(8));
    EXPECT_EQ(std::lround(lab.b * 100), field(10));
    EXPECT_EQ(100, field(14));
    EXPECT_EQ(2, display[16]);
    // Orange on white paper: light, red-yellow.
    EXPECT_GT(lab.L, 50);
    EXPECT_GT(lab.a, 20);
    EXPECT_GT(lab.b, 40);

    // An ink known by its Lab keeps it, negative values in two's complement.
    PSDLab given = {47.5, 60.25, -20.5};
    write_psd(tmp.file("lab.psd"), "Violet", &given);
    display = resource_bytes(tmp.file("lab.psd"), 1077);
    ASSERT_EQ(17u, display.size());
    EXPECT_EQ(4750, field(6));
    EXPECT_EQ(6025, field(8));
    EXPECT_EQ(-2050, field(10));
}

TEST(PSDSaver, GreyProfileIsThePresssBlack)
{
    RefCountPointer<CMSProfile> p = press();
    std::string bytes = PSDSaver::BlackInkProfile(*p);
    cmsHPROFILE grey = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    ASSERT_NE(nullptr, grey);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(grey, TYPE_GRAY_8, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(nullptr, t);
    for (int level : {0, 64, 128, 255}) {
        SCOPED_TRACE(level);
        uint8_t g = uint8_t(level);
        cmsCIELab seen;
        cmsDoTransform(t, &g, &seen, 1);
        DeviceNValue k(4);
        k[0] = k[1] = k[2] = 0;
        k[3] = ISDataType((255 - level) * 257);
        EXPECT_NEAR(PSDSaver::InkLab(*p, k).L, seen.L, 1.0);
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(grey);
}

TEST(PSDSaver, RefusesWhatThePhotoshopFileCannotHold)
{
    TempDir tmp;
    struct Case {
        const char *name;
        int width, height;
        std::string ink;
        const char *message;
    } const cases[] = {
        {"too wide", 30001, 1, "Ink", "A Photoshop file holds at most 30000 x 30000 pixels"},
        {"too high", 1, 30001, "Ink", "A Photoshop file holds at most 30000 x 30000 pixels"},
        // The ink rules' own reasons (imagesource/inkrules.h).
        {"reserved name", 2, 2, "cyan", ink_name_problem("cyan")},
        {"no name", 2, 2, "", ink_name_problem("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PSDSaver saver(tmp.file("no.psd").c_str(),
                           RefCountPointer<ImageSource>(TestSource::Constant(
                               c.width, c.height, IS_TYPE_DEVICEN, {0, 0})),
                           orange(), c.ink, press());
            ADD_FAILURE() << "accepted";
        } catch (const char *message) {
            EXPECT_STREQ(c.message, message);
        }
    }
    // Nothing was created for any of them.
    EXPECT_NE(0, access(tmp.file("no.psd").c_str(), F_OK));
}
