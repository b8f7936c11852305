// Lanczos scaling: exact reproduction on input positions, clamped ringing at edges, and
// taps beyond the border repeating the border pixel.
#include <gtest/gtest.h>

#include "imagesource/scaling/imagesource_lanczossinc.h"
#include "tests/imagesource/scaling/scaling_testhelpers.h"

namespace {

const FilterFactory hlanczos = [](ImageSource *s, int n) { return new ImageSource_HLanczosSinc(s, n, 6); };
const FilterFactory vlanczos = [](ImageSource *s, int n) { return new ImageSource_VLanczosSinc(s, n, 6); };

const FilterFactory &factory(Direction d)
{
    return d == HORIZONTAL ? hlanczos : vlanczos;
}

} // namespace

TEST(Sinc, IsOneAtZeroAndZeroAtOtherWholeNumbers)
{
    EXPECT_EQ(sinc(0.0), 1.0);
    for (double x : {1.0, -1.0, 2.0, 6.0, -12.0})
        EXPECT_EQ(sinc(x), 0.0) << x;
    EXPECT_NEAR(sinc(0.5), 2.0 / 3.141592653589793, 1e-15);
    EXPECT_NEAR(sinc(-1.5), -2.0 / (3 * 3.141592653589793), 1e-15);
}

TEST(LanczosSinc, ExactMultiplesReproduceTheInput)
{
    struct Case { const char *name; std::vector<ISDataType> in; int factor; };
    std::vector<ISDataType> ramp;
    for (int i = 0; i < 30; ++i)
        ramp.push_back(ISDataType((i * 7919) % 65536));
    // A dark sample four places from a bright one: sin(pi * k) residues on the
    // zero weights used to pull the sum just under 1, truncated to 0.
    std::vector<ISDataType> dark(20, 0);
    dark[6] = 65535;
    dark[10] = 1;
    const Case cases[] = {
        {"scattered values x3", ramp, 3},
        {"scattered values x4", ramp, 4},
        {"dark sample near a bright one x2", dark, 2},
        {"full range extremes x5", {65535, 0, 65535, 65535, 0, 1, 65534}, 5},
    };
    for (Direction d : {HORIZONTAL, VERTICAL})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(direction_name(d)) + ": " + c.name);
            int n = int(c.in.size()) * c.factor;
            std::vector<ISDataType> out = scale_line(d, factory(d), c.in, n);
            for (size_t k = 0; k < c.in.size(); ++k)
                EXPECT_EQ(out[k * c.factor], c.in[k]) << "input " << k;
        }
}

// A step from 0 to 65535 in the middle of 32 inputs, enlarged 4 times: the ringing either
// side of the step goes past both ends of the range and must be clamped, not wrapped.
TEST(LanczosSinc, OvershootAtAnEdgeIsClamped)
{
    std::vector<ISDataType> step(32, 0);
    for (int i = 16; i < 32; ++i)
        step[i] = 65535;
    for (Direction d : {HORIZONTAL, VERTICAL}) {
        SCOPED_TRACE(direction_name(d));
        std::vector<ISDataType> out = scale_line(d, factory(d), step, 128);
        // Input position 16.5, just past the step, overshoots.
        EXPECT_EQ(out[66], 65535);
        // At 28.5 every tap is bright: the unnormalised weights sum to a little under 1.
        EXPECT_LT(out[114], 65535);
        EXPECT_GT(out[114], 65000);
        // Input position 14.5, just before the step, undershoots.
        EXPECT_EQ(out[58], 0);
        // A wrapped undershoot would show as a bright value on the dark side.
        for (int k = 0; k < 60; ++k)
            EXPECT_LT(out[k], 8000) << "output " << k;
    }
}

// Taps past either end repeat the border pixel: the same as padding the line with six
// copies of its first and last samples.
TEST(LanczosSinc, TapsBeyondTheBorderRepeatTheBorderPixel)
{
    const std::vector<ISDataType> line = {40000, 1000, 30000, 500, 20000, 9000, 60000, 2000};
    std::vector<ISDataType> padded(6, line.front());
    padded.insert(padded.end(), line.begin(), line.end());
    padded.insert(padded.end(), 6, line.back());
    for (Direction d : {HORIZONTAL, VERTICAL}) {
        SCOPED_TRACE(direction_name(d));
        // Four times, so that both lines place their outputs at the same exact fractions.
        std::vector<ISDataType> out = scale_line(d, factory(d), line, 32);
        std::vector<ISDataType> outpadded = scale_line(d, factory(d), padded, 80);
        for (int k = 0; k < 32; ++k)
            EXPECT_EQ(out[k], outpadded[k + 24]) << "output " << k;
    }
}
