// The ink transfer curves: text form and its faults, the monotone cubic through the points,
// the amount table and the stage applying the two curves.
#include <gtest/gtest.h>

#include <memory>
#include "imagesource/imagesource_inkcurves.h"
#include "imagesource/inkcurve.h"
#include "tests/fixtures/testfixtures.h"

TEST(InkCurve, TextFormRoundTripsAndFaultsAreNamed)
{
    // A new curve already holds the two end points, so it is usable before any Parse.
    InkCurve c;
    EXPECT_TRUE(c.IsIdentity());
    EXPECT_EQ("0:0,100:100", c.ToString());
    EXPECT_EQ("", c.Parse("0:0,50:42,100:100"));
    EXPECT_EQ("0:0,50:42,100:100", c.ToString());
    EXPECT_FALSE(c.IsIdentity());
    // The ends need not map to 0 and 100, and fractions come back as they were written.
    EXPECT_EQ("", c.Parse("0:5,12.5:20.25,100:95"));
    EXPECT_EQ("0:5,12.5:20.25,100:95", c.ToString());

    // Equal inputs count as not increasing. The quoted piece is empty both for an empty text and
    // for the gap between two commas.
    struct { const char *text, *fault; } bad[] = {
        {"0:0,60:50,50:60,100:100", "inputs must increase: 50 after 60"},
        {"0:0,50:40,50:60,100:100", "inputs must increase: 50 after 50"},
        {"0:0,50:120,100:100", "values must lie from 0 to 100, not 120"},
        {"0:0,-5:1,100:100", "values must lie from 0 to 100, not -5"},
        {"10:0,100:100", "the first point must be at input 0, not 10"},
        {"0:0,90:100", "the last point must be at input 100, not 90"},
        {"0:0", "needs at least the points at 0 and 100"},
        {"0:0,50;40,100:100",
         "expected points IN:OUT in percent, such as 0:0,50:42,100:100, not '50;40'"},
        {"", "expected points IN:OUT in percent, such as 0:0,50:42,100:100, not ''"},
        {"0:0,,100:100", "expected points IN:OUT in percent, such as 0:0,50:42,100:100, not ''"},
        {"0:0,5:5,10:10,15:15,20:20,25:25,30:30,35:35,40:40,45:45,50:50,55:55,60:60,100:100",
         "at most 13 points, not 14"},
    };
    // Each case starts from a curve with a middle point, not the identity, so a failed Parse that
    // reset the curve would show as well as one that stored half the new points.
    for (const auto &b : bad) {
        InkCurve kept;
        kept.Parse("0:0,50:42,100:100");
        EXPECT_EQ(b.fault, kept.Parse(b.text)) << b.text;
        EXPECT_EQ("0:0,50:42,100:100", kept.ToString()) << "unchanged after " << b.text;
    }
    // Thirteen points are still accepted; the list above fails with one more, at 60.
    InkCurve thirteen;
    EXPECT_EQ("", thirteen.Parse("0:0,5:5,10:10,15:15,20:20,25:25,30:30,35:35,40:40,45:45,50:50,"
                                 "55:55,100:100"));
}

TEST(InkCurve, PassesThroughItsPointsWithoutOvershoot)
{
    // The sets are chosen to provoke overshoot: a nearly flat piece between steep ones, a jump of
    // 80 within 1 percent of input between two level pieces, and one that rises, falls and rises
    // again.
    const char *curves[] = {"0:0,50:42,100:100", "0:0,10:30,20:32,80:35,90:90,100:100",
                            "0:10,30:10,31:90,100:90", "0:0,25:60,50:20,100:100"};
    for (const char *text : curves) {
        InkCurve c;
        ASSERT_EQ("", c.Parse(text));
        for (const InkCurve::Point &p : c.Points())
            EXPECT_NEAR(p.out, c.Evaluate(p.in), 1e-9) << text;
        const std::vector<InkCurve::Point> &p = c.Points();
        // Equal neighbouring outputs still count as rising, so the set with level pieces gets the
        // check too; only the last set, which falls from 60 to 20, is left out.
        bool rising = true;
        for (size_t i = 1; i < p.size(); ++i)
            rising = rising && p[i].out >= p[i - 1].out;
        // Between two points the curve stays within their outputs; a rising set of points
        // gives a rising curve.
        double last = c.Evaluate(0.0);
        for (int i = 1; i <= 10000; ++i) {
            double x = i / 100.0, y = c.Evaluate(x);
            // Finds the piece k to k + 1 that holds x. With inputs 0, 30, 31, 100 and x = 30.5, k
            // stops at 1, so y must lie from 10 to 90. The bound k + 2 keeps p[k + 1] valid at the
            // far end.
            size_t k = 0;
            while (k + 2 < p.size() && x > p[k + 1].in)
                ++k;
            EXPECT_GE(y, std::min(p[k].out, p[k + 1].out) - 1e-9) << text << " at " << x;
            EXPECT_LE(y, std::max(p[k].out, p[k + 1].out) + 1e-9) << text << " at " << x;
            if (rising) {
                EXPECT_GE(y, last - 1e-12) << text << " at " << x;
            }
            last = y;
        }
    }
}

TEST(InkCurve, TableMapsAmountsAndTheIdentityChangesNothing)
{
    InkCurve identity;
    InkCurve::Table t = identity.GetTable();
    for (int d = 0; d < 65536; ++d)
        ASSERT_EQ(d, (*t)[size_t(d)]);
    // Collinear points are the identity too, numerically.
    InkCurve straight;
    straight.Parse("0:0,30:30,70:70,100:100");
    // IsIdentity is false for the extra points even though the table below comes out the same, so
    // it can't be used to tell whether a curve changes values.
    EXPECT_FALSE(straight.IsIdentity());
    InkCurve::Table s = straight.GetTable();
    for (int d = 0; d < 65536; ++d)
        ASSERT_EQ(d, (*s)[size_t(d)]);

    InkCurve c;
    c.Parse("0:0,50:42,100:100");
    InkCurve::Table k = c.GetTable();
    EXPECT_EQ(0, (*k)[0]);
    EXPECT_EQ(65535, (*k)[65535]);
    // 32768 is a hair over half of 65535, so the result lies near 27525; the tolerance covers that
    // offset and the rounding.
    EXPECT_NEAR(0.42 * 65535, (*k)[32768], 2.0);
    // Asking twice without changing the points gives the very same table, not an equal one.
    EXPECT_EQ(k.get(), c.GetTable().get());
    InkCurve copy(c);
    EXPECT_TRUE(copy == c);
    // New points in the copy must give it a table of its own and leave the original's in place.
    copy.Parse("0:0,50:40,100:100");
    EXPECT_NE(k.get(), copy.GetTable().get());
    EXPECT_EQ(k.get(), c.GetTable().get());
}

TEST(ImageSource_InkCurves, EachInkThroughItsOwnCurve)
{
    InkCurve colour, black;
    colour.Parse("0:0,50:42,100:100");
    black.Parse("0:0,50:60,100:100");
    // Colour amount rises along the row, black down the rows; a third sample passes.
    ImageSource *up = new TestSource(256, 4, IS_TYPE_DEVICEN, 3, [](int r, int x, int s) {
        // Both products span the full range: 255 * 257 and 3 * 21845 are each 65535. Black takes
        // only the four amounts 0, 21845, 43690 and 65535.
        return ISDataType(s == 0 ? x * 257 : s == 1 ? r * 21845 : 1234);
    });
    ImageSource_InkCurves stage(up, colour, black);
    EXPECT_EQ(3, stage.samplesperpixel);
    InkCurve::Table ct = colour.GetTable(), kt = black.GetTable();
    for (int r = 0; r < 4; ++r) {
        const ISDataType *row = stage.GetRow(r);
        for (int x = 0; x < 256; ++x) {
            ASSERT_EQ((*ct)[size_t(x * 257)], row[3 * x]);
            ASSERT_EQ((*kt)[size_t(r * 21845)], row[3 * x + 1]);
            ASSERT_EQ(1234, row[3 * x + 2]);
        }
    }
    // One sample per pixel leaves no place for black. The unique_ptr still owns the source after
    // the throw, so the constructor must not have deleted it.
    std::unique_ptr<TestSource> one(new TestSource(4, 1, IS_TYPE_GREY, 1, [](int, int, int) {
        return ISDataType(0);
    }));
    EXPECT_THROW(ImageSource_InkCurves(one.get(), colour, black), const char *);
}
