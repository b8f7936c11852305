// The duotone settings record, the separation into colour and grey ink amounts, and the
// conversion of the two amounts to CMYK.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotone.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "tests/fixtures/testfixtures.h"

namespace {

// Checks the arithmetic that turns an RGB pixel into a colour and a grey ink amount, and those
// amounts into CMYK. Tables of pixels go through one helper that chains the two stages and returns
// both results, so an error can be placed in one stage or the other. The separation copies its
// settings when it is built, whereas the CMYK stage looks at the inks or the settings record again
// when it makes a row. Tests of that change values between fetches and ask for a new row to get
// past the cached one.
typedef std::vector<ISDataType> Pixel;

DeviceNValue cmyk(int c, int m, int y, int k)
{
    DeviceNValue v(4);
    v[0] = (unsigned short)c;
    v[1] = (unsigned short)m;
    v[2] = (unsigned short)y;
    v[3] = (unsigned short)k;
    return v;
}

// A plain vector lets a whole value, its count included, be compared in one EXPECT_EQ and printed
// on failure.
Pixel values(const DeviceNValue &v)
{
    Pixel p;
    for (int i = 0; i < v.GetCount(); ++i)
        p.push_back(v[i]);
    return p;
}

struct Separated
{
    // Colour ink first, grey ink second.
    Pixel amounts;
    Pixel cmyk;
};

// One pixel (repeated, so a wrong stride shows) through the separation and the CMYK stage.
Separated separate(Pixel in, DuoToneSettings s, int type = IS_TYPE_RGB)
{
    Pixel row = in;
    row.insert(row.end(), in.begin(), in.end());
    TestSource *src = TestSource::FromRows(2, type, int(in.size()), {row});
    ImageSource_DuoTone *duo = new ImageSource_DuoTone(src, s);
    ISDataType *a = duo->GetRow(0);
    Separated out;
    // Copied into the result, which outlives the stage that the row pointer belongs to.
    out.amounts.assign(a, a + 2);
    EXPECT_EQ(Pixel(a, a + 2), Pixel(a + 2, a + 4));
    // The CMYK stage takes duo over, so it is not deleted here. It refers to the inks in s instead
    // of copying them, which works because s is a by-value parameter and outlives the stage.
    ImageSource_DuoToneToCMYK tocmyk(duo, s.Colour, s.Black);
    ISDataType *c = tocmyk.GetRow(0);
    out.cmyk.assign(c, c + 4);
    EXPECT_EQ(Pixel(c, c + 4), Pixel(c + 4, c + 8));
    return out;
}

} // namespace

TEST(DuoToneSettings, DefaultsAndDeepCopies)
{
    DuoToneSettings s;
    EXPECT_EQ(0, s.GetHueRotation());
    EXPECT_EQ(1.0, s.GetGreyGamma());
    EXPECT_EQ(1.0, s.GetGreyContrast());
    EXPECT_EQ(1.0, s.GetColourGamma());
    EXPECT_EQ(1.0, s.GetColourContrast());
    EXPECT_EQ((Pixel{0, 65535, 54612, 0}), values(s.GetColour()));
    EXPECT_EQ((Pixel{0, 0, 0, 65535}), values(s.GetBlack()));

    s.SetHueRotation(120);
    s.SetGreyGamma(0.5);
    s.SetGreyContrast(2.0);
    s.SetColourGamma(3.0);
    s.SetColourContrast(0.3);
    DuoToneSettings copy(s);
    DuoToneSettings assigned;
    assigned = s;
    // Both kinds of copy are written through their ink accessors, so an ink still shared with s
    // would show in the checks after the loop.
    for (DuoToneSettings *c : {&copy, &assigned}) {
        EXPECT_EQ(120, c->GetHueRotation());
        EXPECT_EQ(0.5, c->GetGreyGamma());
        EXPECT_EQ(2.0, c->GetGreyContrast());
        EXPECT_EQ(3.0, c->GetColourGamma());
        EXPECT_EQ(0.3, c->GetColourContrast());
        c->GetColour()[0] = 99;
        c->GetBlack()[3] = 98;
    }
    EXPECT_EQ(0, s.Colour[0]);
    EXPECT_EQ(65535, s.Black[3]);
}

TEST(DuoToneSettings, SetColourReplacesWhole)
{
    DuoToneSettings s;
    s.SetColour(cmyk(1, 2, 3, 4));
    EXPECT_EQ((Pixel{1, 2, 3, 4}), values(s.Colour));
    // Even with another count, which DeviceNValue's own assignment would refuse.
    s.SetColour(DeviceNValue(2, 5));
    EXPECT_EQ((Pixel{5, 5}), values(s.Colour));
    // Assigning the record must also replace its 4 default entries by 2; entry-wise assignment
    // would throw at index 2.
    DuoToneSettings fresh;
    fresh = s;
    EXPECT_EQ((Pixel{5, 5}), values(fresh.Colour));
    s.SetBlack(cmyk(0, 0, 0, 1000));
    EXPECT_EQ((Pixel{0, 0, 0, 1000}), values(s.Black));
}

TEST(DuoToneSettings, NormaliseColour)
{
    // The figures follow x * 16383 / d, with d the strongest of C, M and Y divided by 4 in
    // integers. For 30000, d = 7500 and the result is 65532, a little short of full ink. A
    // strongest value of 3 gives d = 0, so such a colour is left alone instead of being divided by
    // zero.
    struct Case { const char *name; Pixel in; Pixel out; } cases[] = {
        {"scales the strongest up", {0, 30000, 15000, 0}, {0, 65532, 32766, 0}},
        {"default colour unchanged", {0, 65535, 54612, 0}, {0, 65535, 54612, 0}},
        {"black of the colour ink untouched", {10000, 0, 0, 40000}, {65532, 0, 0, 40000}},
        // d = 1: 5 * 16383 = 81915 is limited to full ink.
        {"limited to 65535", {5, 4, 0, 0}, {65535, 65532, 0, 0}},
        {"white left as it is", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"nearly white left as it is", {3, 2, 1, 7}, {3, 2, 1, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DuoToneSettings s;
        s.SetColour(cmyk(c.in[0], c.in[1], c.in[2], c.in[3]));
        s.NormaliseColour();
        EXPECT_EQ(c.out, values(s.Colour));
    }
}

TEST(ImageSource_DuoTone, SeparatesWithDefaultSettings)
{
    // Red's excess over the mean of green and blue becomes the colour amount, and grey is then
    // 65535 - red. Without an excess the colour amount is 0 and grey is 65535 minus the mean of
    // the three channels.
    struct Case { const char *name; Pixel rgb; Pixel amounts; Pixel cmyk; } cases[] = {
        {"white", {65535, 65535, 65535}, {0, 0}, {0, 0, 0, 0}},
        {"black", {0, 0, 0}, {0, 65535}, {0, 0, 0, 65535}},
        {"pure red", {65535, 0, 0}, {65535, 0}, {0, 65535, 54612, 0}},
        // Mean 43690, a third of full ink, all of it black.
        {"pure cyan", {0, 65535, 65535}, {0, 21845}, {0, 0, 0, 21845}},
        {"red equal to the mean of green and blue", {30000, 40000, 20000}, {0, 35535}, {0, 0, 0, 35533}},
        // e = 15000: colour 25000, grey 65535 - 40000; a = 6250, b = 6383.
        {"reddish", {40000, 20000, 10000}, {25000, 25535}, {0, 25001, 20834, 25533}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The CMYK stage works on amounts shifted right by 2: 25535 becomes 6383, and 6383 * 65535
        // / 16383 = 25533. Ink can thus differ from the amount by a unit or two, while a full
        // amount, 16383 after the shift, comes out exactly.
        Separated out = separate(c.rgb, DuoToneSettings());
        EXPECT_EQ(c.amounts, out.amounts);
        EXPECT_EQ(c.cmyk, out.cmyk);
    }
}

TEST(ImageSource_DuoTone, GammaAndContrastShapeEachAmount)
{
    struct Case {
        const char *name;
        // Colour gamma and contrast, then grey gamma and contrast. Gamma acts first and contrast
        // scales its result: an excess of 10000 at contrast 3.0 gives 30000, and the grey beside
        // it is (65535 - 30000) * 0.5 = 17767.
        double cg, cc, gg, gc;
        Pixel rgb;
        Pixel amounts;
    } cases[] = {
        {"colour contrast 3.0 on red saturates", 1, 3.0, 1, 1, {65535, 0, 0}, {65535, 0}},
        {"colour contrast 3.0 on a small excess", 1, 3.0, 1, 0.5, {30000, 20000, 20000}, {30000, 17767}},
        {"grey gamma 2.0 on black", 1, 1, 2.0, 1, {0, 0, 0}, {0, 65535}},
        {"grey gamma 2.0 on white", 1, 1, 2.0, 1, {65535, 65535, 65535}, {0, 0}},
        // (32767 / 65535)^2 * 65535 = 16383.25
        {"grey gamma 2.0 on mid grey", 1, 1, 2.0, 1, {32768, 32768, 32768}, {0, 16383}},
        // (32768 / 65535)^2 * 65535 = 16384.5
        {"colour gamma 2.0", 2.0, 1, 1, 1, {32768, 0, 0}, {16384, 32767}},
        {"low colour gamma darkens", 0.3, 1, 1, 1, {1, 0, 0}, {2352, 65534}},
        // Outside the controls' range: a negative contrast must not wrap to nearly full ink.
        {"negative contrast is no ink", 1, -1.0, 1, 1, {65535, 0, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DuoToneSettings s;
        s.SetColourGamma(c.cg);
        s.SetColourContrast(c.cc);
        s.SetGreyGamma(c.gg);
        s.SetGreyContrast(c.gc);
        EXPECT_EQ(c.amounts, separate(c.rgb, s).amounts);
    }
}

// The tabulated curves must give exactly what the pow expression gives, for every input of
// both branches (red standing out, and not).
TEST(ImageSource_DuoTone, CurvesMatchThePowExpressionEverywhere)
{
    // Truncates twice, after gamma and after contrast, and both must be matched for exact
    // equality. A gamma result of 30000 at contrast 3.0 gives 90000, which is limited to 65535. No
    // lower limit is needed, as the contrasts below are positive.
    auto reference = [](int d, double gamma, double contrast) {
        double x = pow(d / 65535.0, gamma);
        int a = int(x * 65535.0) & 0xFFFF;
        int c = int(a * contrast);
        return c > 65535 ? 65535 : c;
    };
    struct Case { double cg, cc, gg, gc; } cases[] = {
        {1.0, 1.0, 1.0, 1.0}, {0.3, 3.0, 3.0, 0.3}, {2.2, 1.7, 0.45, 1.2}, {3.0, 0.3, 0.3, 3.0},
    };
    // One pixel for each 16-bit value, so x runs from 0 to 65535 within a single row.
    const int w = 65536;
    TestSource::Generator gen = [](int r, int x, int s) -> ISDataType {
        // Grey is 65535 - x here, so this row takes both curves through their full input range.
        if (r == 0)
            return s == 0 ? ISDataType(x) : 0;  // (x, 0, 0): red excess x
        return s == 0 ? 0 : ISDataType(x);       // (0, x, x): grey only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cg << " " << c.cc << " " << c.gg << " " << c.gc);
        DuoToneSettings s;
        s.SetColourGamma(c.cg);
        s.SetColourContrast(c.cc);
        s.SetGreyGamma(c.gg);
        s.SetGreyContrast(c.gc);
        // Built after the setters have run, because the stage copies the settings at construction.
        ImageSource_DuoTone duo(new TestSource(w, 2, IS_TYPE_RGB, 3, gen), s);
        // Counted rather than expected one by one: 4 comparisons for 65536 pixels could otherwise
        // print 262144 failures per case.
        int mismatches = 0;
        const ISDataType *row = duo.GetRow(0);
        for (int x = 0; x < w; ++x) {
            mismatches += row[2 * x] != reference(x, c.cg, c.cc);
            mismatches += row[2 * x + 1] != reference(65535 - x, c.gg, c.gc);
        }
        // The first loop has finished with row 0, so the pointer can be reused even if this fetch
        // overwrites the same buffer.
        row = duo.GetRow(1);
        for (int x = 0; x < w; ++x) {
            // Red does not exceed the mean of green and blue, so the colour curve is read at 0.
            mismatches += row[2 * x] != reference(0, c.cg, c.cc);
            // The mean is (0 + x + x) / 3. At x = 65535 it is 43690, so the grey input in this
            // branch goes down to 21845.
            mismatches += row[2 * x + 1] != reference(65535 - (2 * x) / 3, c.gg, c.gc);
        }
        EXPECT_EQ(0, mismatches);
    }
}

TEST(ImageSource_DuoTone, TransparentPixelsGetNoInk)
{
    // Were alpha ignored, this dark pixel, with mean 2000, would get 65535 - 2000 = 63535 of grey.
    Separated out = separate({1000, 2000, 3000, 0}, DuoToneSettings(), IS_TYPE_RGBA);
    EXPECT_EQ((Pixel{0, 0}), out.amounts);
    EXPECT_EQ((Pixel{0, 0, 0, 0}), out.cmyk);
    // Opaque pixels separate as without alpha.
    EXPECT_EQ((Pixel{0, 65535, 54612, 0}),
              separate({65535, 0, 0, 65535}, DuoToneSettings(), IS_TYPE_RGBA).cmyk);
}

TEST(ImageSource_DuoTone, OtherInkColours)
{
    DuoToneSettings s;
    s.SetColour(cmyk(65535, 0, 0, 0));
    // A full colour amount passes the ink on unchanged, as 16383 * 65535 / 16383 = 65535.
    EXPECT_EQ((Pixel{65535, 0, 0, 0}), separate({65535, 0, 0}, s).cmyk);
    // The colour ink's K and black's C, M and Y play no part.
    s.SetColour(cmyk(0, 65535, 0, 65535));
    s.SetBlack(cmyk(65535, 65535, 65535, 32768));
    EXPECT_EQ((Pixel{0, 65535, 0, 0}), separate({65535, 0, 0}, s).cmyk);
    // The grey amount is full, so K equals the black ink's own 32768 and not 65535.
    EXPECT_EQ((Pixel{0, 0, 0, 32768}), separate({0, 0, 0}, s).cmyk);
}

TEST(ImageSource_DuoTone, RejectsNonRGBAndKeepsTheUpstream)
{
    for (int type : {IS_TYPE_CMYK, IS_TYPE_GREY, IS_TYPE_HSV}) {
        SCOPED_TRACE(type);
        bool destroyed = false;
        // Four samples would be enough for RGB with alpha, so the refusal has to come from the
        // type.
        TestSource *up = TestSource::Constant(1, 1, type, {0, 0, 0, 0});
        up->destroyedflag = &destroyed;
        try {
            ImageSource_DuoTone duo(up, DuoToneSettings());
            ADD_FAILURE() << "no exception";
        } catch (const char *msg) {
            EXPECT_STREQ("DuoTone only supports RGB input!", msg);
        }
        // After a throw the source still belongs to the caller, which is why the test deletes it
        // itself.
        EXPECT_FALSE(destroyed);
        delete up;
    }
    // RGB + alpha with no room for the alpha would be read past the end of its rows.
    TestSource *up = TestSource::Constant(1, 1, IS_TYPE_RGBA, {0, 0, 0});
    EXPECT_THROW(ImageSource_DuoTone(up, DuoToneSettings()), const char *);
    delete up;
}

TEST(ImageSource_DuoTone, SettingsAreCopiedAtConstruction)
{
    DuoToneSettings s;
    ImageSource_DuoTone duo(TestSource::Constant(1, 1, IS_TYPE_RGB, {0, 0, 0}), s);
    // If the stage looked at s again, the black pixel would give int(65535 * 0.5) = 32767 instead
    // of full ink.
    s.SetGreyContrast(0.5);
    EXPECT_EQ(IS_TYPE_DEVICEN, duo.type);
    EXPECT_EQ(2, duo.samplesperpixel);
    EXPECT_EQ(65535, duo.GetRow(0)[1]);
}

TEST(ImageSource_DuoToneToCMYK, ReadsTheInksAtEveryRowFetch)
{
    DeviceNValue colour = cmyk(0, 65535, 0, 0);
    DeviceNValue black = cmyk(0, 0, 0, 65535);
    // Three rows, so that one not yet cached is left to fetch after the inks change. Both amounts
    // are full, hence the output equals the ink values themselves.
    ImageSource_DuoToneToCMYK tocmyk(TestSource::Constant(1, 3, IS_TYPE_DEVICEN, {65535, 65535}),
                                     colour, black);
    EXPECT_EQ(IS_TYPE_CMYK, tocmyk.type);
    EXPECT_EQ(4, tocmyk.samplesperpixel);
    ISDataType *row = tocmyk.GetRow(0);
    EXPECT_EQ((Pixel{0, 65535, 0, 65535}), Pixel(row, row + 4));
    // The stage refers to both inks, so these writes reach it. The inks must outlive it for the
    // same reason.
    colour[0] = 32768;
    black[3] = 1000;
    row = tocmyk.GetRow(0); // still the cached row
    EXPECT_EQ((Pixel{0, 65535, 0, 65535}), Pixel(row, row + 4));
    // This row is not cached yet, so it is computed with the new C of 32768 and K of 1000.
    row = tocmyk.GetRow(1);
    EXPECT_EQ((Pixel{32768, 65535, 0, 1000}), Pixel(row, row + 4));
}

TEST(ImageSource_DuoToneToCMYK, ShortInkThrowsAtRowFetch)
{
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which ? "short black" : "short colour");
        // The colour's C, M and Y and black's K are read: 2 and 3 entries are too few.
        DeviceNValue shortink(which ? 3 : 2, 65535);
        DeviceNValue ink = cmyk(0, 0, 0, 65535);
        // Both operands of ?: are lvalues of one type, so the stage is given the object itself and
        // not a temporary that would be gone by the row fetch. The short ink is accepted here, and
        // the error waits for GetRow.
        ImageSource_DuoToneToCMYK tocmyk(TestSource::Constant(1, 1, IS_TYPE_DEVICEN, {1, 1}),
                                         which ? ink : shortink, which ? shortink : ink);
        try {
            tocmyk.GetRow(0);
            ADD_FAILURE() << "no exception";
        } catch (const char *msg) {
            EXPECT_STREQ("DeviceNValue - bounds check failed", msg);
        }
    }
}

TEST(ImageSource_DuoToneToCMYK, PlatesLeaveTheOtherInkOutAndFollowTheRecord)
{
    // Colour amount full, grey amount half (8192 of 16383 after the shift), default inks.
    struct Case
    {
        const char *name;
        int plate;
        Pixel expected;
    } cases[] = {
        { "both inks", DUOTONE_PLATE_BOTH, Pixel{0, 65535, 54612, 32769} },
        { "black plate", DUOTONE_PLATE_BLACK, Pixel{0, 0, 0, 32769} },
        { "colour plate", DUOTONE_PLATE_COLOUR, Pixel{0, 65535, 54612, 0} },
        { "an unknown value means both", 7, Pixel{0, 65535, 54612, 32769} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, since the plate is changed before the case ends.
        DuoToneSettings s;
        s.SetPlate(c.plate);
        // The stage is given the whole record and goes back to it for later rows, so s has to
        // outlive it.
        ImageSource_DuoToneToCMYK tocmyk(
            TestSource::Constant(3, 2, IS_TYPE_DEVICEN, {65535, 32768}), s);
        // The halved grey amount becomes 8192 * 65535 / 16383 = 32769 in K wherever black takes
        // part.
        ISDataType *row = tocmyk.GetRow(0);
        EXPECT_EQ(c.expected, Pixel(row, row + 4));
        // A copy of the record takes the plate along; the next row reads the record again.
        DuoToneSettings copy(s);
        // 7 comes back as it was stored: its meaning of both inks is applied when a row is made,
        // not by the setter.
        EXPECT_EQ(c.plate, copy.GetPlate());
        // Changing s leaves the cached row 0 as it was, so the effect is looked for in row 1.
        s.SetPlate(DUOTONE_PLATE_BOTH);
        row = tocmyk.GetRow(1);
        EXPECT_EQ((Pixel{0, 65535, 54612, 32769}), Pixel(row, row + 4));
    }
}
