// The one-pass hue rotation and separation against the four stages it stands for: the same
// rows bit for bit over every 8-bit colour, random 16-bit samples at every rotation, alpha
// and odd layouts, with each kernel the processor has; the same refusals and ownership.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotone.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/imagesource_hsv.h"
#include "imagesource/imagesource_hsvtorgb.h"
#include "imagesource/imagesource_hueduotone.h"
#include "support/cpufeatures.h"
#include "imagesource/imagesource_huerotate.h"
#include "imagesource/readerreport.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagesource/cmsprofile_stub.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer builds run every check, over less of the colour cube.
const bool sanitized = true;
#else
const bool sanitized = false;
#endif

typedef ImageSource_HueDuoTone::Kernel Kernel;

// Rows filled by a function writing a whole row at once: fast enough for millions of pixels.
class RowSource : public ImageSource
{
public:
    typedef std::function<void(int row, ISDataType *out)> Fill;
    RowSource(int w, int h, int t, int spp, Fill fill) : ImageSource(w, h, t), fill(fill)
    {
        samplesperpixel = spp;
        randomaccess = true;
        MakeRowBuffer();
    }
    ISDataType *GetRow(int row) override
    {
        if (row != currentrow) {
            fill(row, rowbuffer);
            currentrow = row;
        }
        return rowbuffer;
    }
private:
    Fill fill;
};

// The four stages over the upstream, which is deleted with them if one refuses.
ImageSource *staged(ImageSource *up, const DuoToneSettings &s)
{
    ImageSource *c = up;
    try {
        c = new ImageSource_HSV(c);
        c = new ImageSource_HueRotate(c, s.GetHueRotation());
        c = new ImageSource_HSVToRGB(c);
        return new ImageSource_DuoTone(c, s);
    } catch (...) {
        delete c;
        throw;
    }
}

std::vector<Kernel> kernels()
{
    std::vector<Kernel> k{ImageSource_HueDuoTone::KERNEL_BASELINE};
    if (ImageSource_HueDuoTone::KernelAvailable(ImageSource_HueDuoTone::KERNEL_AVX2))
        k.push_back(ImageSource_HueDuoTone::KERNEL_AVX2);
    else {
        static bool told = false;
        if (!told)
            std::cerr << "No AVX2 here: only the baseline kernel is checked" << std::endl;
        told = true;
    }
    return k;
}

const char *kernel_name(Kernel k)
{
    return k == ImageSource_HueDuoTone::KERNEL_AVX2 ? "AVX2" : "baseline";
}

// Every row of the staged chain against the one-pass source with each kernel; the first
// pixel that differs is reported with its input.
void expect_same_rows(int w, int h, int type, int spp, RowSource::Fill fill,
                      const DuoToneSettings &s)
{
    std::unique_ptr<ImageSource> reference(staged(new RowSource(w, h, type, spp, fill), s));
    std::vector<std::unique_ptr<ImageSource_HueDuoTone> > fused;
    for (Kernel k : kernels())
        fused.emplace_back(new ImageSource_HueDuoTone(new RowSource(w, h, type, spp, fill), s, k));
    std::vector<ISDataType> input(size_t(w) * spp);
    for (int row = 0; row < h; ++row) {
        const ISDataType *want = reference->GetRow(row);
        for (auto &f : fused) {
            const ISDataType *got = f->GetRow(row);
            if (memcmp(want, got, size_t(w) * 2 * sizeof(ISDataType)) == 0)
                continue;
            fill(row, input.data());
            for (int x = 0; x < w; ++x) {
                if (want[2 * x] == got[2 * x] && want[2 * x + 1] == got[2 * x + 1])
                    continue;
                std::ostringstream in;
                for (int i = 0; i < spp; ++i)
                    in << (i ? ", " : "") << input[size_t(x) * spp + i];
                ADD_FAILURE() << kernel_name(f->GetKernel()) << " kernel, rotation "
                              << s.GetHueRotation() << ", input (" << in.str() << "): staged ("
                              << want[2 * x] << ", " << want[2 * x + 1] << "), one pass ("
                              << got[2 * x] << ", " << got[2 * x + 1] << ")";
                return;
            }
        }
    }
}

DuoToneSettings rotated(int degrees)
{
    DuoToneSettings s;
    s.SetHueRotation(degrees);
    return s;
}

// A simple generator, the same sequence on every run.
struct Random
{
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed) {}
    ISDataType next()
    {
        state = state * 1664525u + 1013904223u;
        return ISDataType(state >> 16);
    }
};

// Edge values: the ends of the range, the smallest values where saturation starts, and a
// few in the middle; their combinations give ties of the maximum, greys and near-greys.
const ISDataType edges[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255, 256, 257, 4095, 32767, 32768,
                            32769, 65531, 65532, 65533, 65534, 65535};
const int nedges = int(sizeof(edges) / sizeof(edges[0]));

// Rows of width w: first every combination of edge values, then random triples.
RowSource::Fill edges_then_random(int w, int spp, uint32_t seed, bool randomalpha)
{
    return [w, spp, seed, randomalpha](int row, ISDataType *out) {
        Random rnd(seed + uint32_t(row) * 7919u);
        for (int x = 0; x < w; ++x) {
            long i = long(row) * w + x;
            ISDataType *p = out + size_t(x) * spp;
            if (i < long(nedges) * nedges * nedges) {
                p[0] = edges[i % nedges];
                p[1] = edges[(i / nedges) % nedges];
                p[2] = edges[i / (nedges * nedges)];
            } else {
                p[0] = rnd.next();
                p[1] = rnd.next();
                p[2] = rnd.next();
            }
            for (int s = 3; s < spp; ++s) {
                // Alpha: fully transparent, opaque, and everything between.
                ISDataType a = rnd.next();
                p[s] = !randomalpha ? a : (x % 5 == 0 ? 0 : (x % 5 == 1 ? 65535 : a));
            }
        }
    };
}

} // namespace

TEST(ImageSource_HueDuoTone, EveryEightBitColourAsTheStagedChain)
{
    // 4096 x 4096 pixels: every 8-bit triple once, widened by 257 as readers do. The default
    // settings' curves map every amount to itself, so any wrong amount shows.
    auto cube = [](int row, ISDataType *out) {
        for (int x = 0; x < 4096; ++x) {
            out[3 * x] = ISDataType((row >> 4) * 257);
            out[3 * x + 1] = ISDataType((((row & 15) << 4) | (x >> 8)) * 257);
            out[3 * x + 2] = ISDataType((x & 255) * 257);
        }
    };
    std::vector<int> rotations{0, 1, 90, 180, 359, -45, 720 + 13};
    if (sanitized)
        rotations = {720 + 13};
    for (int r : rotations)
        expect_same_rows(4096, 4096, IS_TYPE_RGB, 3, cube, rotated(r));
}

TEST(ImageSource_HueDuoTone, SixteenBitSamplesAtEveryRotation)
{
    const int w = 1000, h = sanitized ? 20 : 60;
    auto fill = edges_then_random(w, 3, 1, false);
    for (int r = 0; r < 360; r += sanitized ? 7 : 1)
        expect_same_rows(w, h, IS_TYPE_RGB, 3, fill, rotated(r));
    // Rotations outside one turn fold as the rotation stage folds them.
    for (int r : {-1, -45, -359, -360, 360, 361, 720 + 13, -100000, INT_MAX, INT_MIN})
        expect_same_rows(w, 12, IS_TYPE_RGB, 3, fill, rotated(r));
}

TEST(ImageSource_HueDuoTone, ShapedCurvesAsTheStagedChain)
{
    struct Case { const char *name; int rotation; double cg, cc, gg, gc; } cases[] = {
        {"colour and grey shaped differently", 45, 0.5, 1.7, 2.2, 0.6},
        {"contrast beyond full ink", 200, 1.0, 3.0, 0.7, 1.4},
        {"odd gamma values", 300, 3.3, 0.9, 0.45, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DuoToneSettings s = rotated(c.rotation);
        s.SetColourGamma(c.cg);
        s.SetColourContrast(c.cc);
        s.SetGreyGamma(c.gg);
        s.SetGreyContrast(c.gc);
        expect_same_rows(1000, sanitized ? 100 : 1000, IS_TYPE_RGB, 3,
                         edges_then_random(1000, 3, 7, false), s);
    }
}

TEST(ImageSource_HueDuoTone, EveryLayoutTheStagesTakeAsTheStagedChain)
{
    // Alpha is flattened onto white after the hue stages; other samples beyond the colour
    // are passed by; an alpha among more samples is what the staged flattener makes of it.
    struct Case { const char *name; int type, spp; } cases[] = {
        {"RGB + alpha", IS_TYPE_RGBA, 4},
        {"RGB with an extra sample", IS_TYPE_RGB, 4},
        {"RGB with two extra samples", IS_TYPE_RGB, 5},
        {"RGB + alpha with an extra sample", IS_TYPE_RGBA, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int r : {0, 77, 180, 301})
            expect_same_rows(997, sanitized ? 30 : 200, c.type, c.spp,
                             edges_then_random(997, c.spp, 3, true), rotated(r));
    }
}

TEST(ImageSource_HueDuoTone, NarrowRowsAndTails)
{
    // Widths around the vector and block sizes, so that every partial tail is computed.
    for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 31, 255, 256, 257, 513})
        for (int spp : {3, 4}) {
            SCOPED_TRACE(w);
            expect_same_rows(w, 40, spp == 4 ? IS_TYPE_RGBA : IS_TYPE_RGB, spp,
                             edges_then_random(w, spp, 11 + uint32_t(w), true), rotated(123));
        }
}

TEST(ImageSource_HueDuoTone, DescribesTheImageAsTheStagedChain)
{
    auto make = []() {
        TestSource *src = TestSource::Constant(5, 3, IS_TYPE_RGB, {1000, 2000, 3000});
        src->xres = 300;
        src->yres = 150;
        src->randomaccess = false;
        src->SetEmbeddedProfile(make_stub_profile());
        src->AttachParasite(new ISParasite("8BIM", 4, ISPARASITE_PHOTOSHOP, 1));
        src->SetReport(std::make_shared<ReaderReport>());
        return src;
    };
    DuoToneSettings s;
    std::unique_ptr<ImageSource> want(staged(make(), s));
    TestSource *src = make();
    ImageSource_HueDuoTone got(src, s);
    EXPECT_EQ(want->width, got.width);
    EXPECT_EQ(want->height, got.height);
    EXPECT_EQ(IS_TYPE_DEVICEN, got.type);
    EXPECT_EQ(2, got.samplesperpixel);
    EXPECT_EQ(want->xres, got.xres);
    EXPECT_EQ(want->yres, got.yres);
    EXPECT_EQ(want->randomaccess, got.randomaccess);
    EXPECT_FALSE(got.GetEmbeddedProfile());
    ASSERT_EQ(1u, got.GetParasites().size());
    EXPECT_TRUE(got.GetParasite(ISPARASITE_PHOTOSHOP));
    EXPECT_EQ(src->GetReport(), got.GetReport());
    // Automatic picks the fastest kernel the processor has.
    EXPECT_EQ(ImageSource_HueDuoTone::KernelAvailable(ImageSource_HueDuoTone::KERNEL_AVX2)
                  ? ImageSource_HueDuoTone::KERNEL_AVX2
                  : ImageSource_HueDuoTone::KERNEL_BASELINE,
              got.GetKernel());
    // A row asked for again is not computed again.
    got.GetRow(1);
    got.GetRow(1);
    EXPECT_EQ(1, src->pulls);
}

TEST(ImageSource_HueDuoTone, RefusesAsTheStagedChainAndKeepsTheUpstream)
{
    struct Case { int type, spp; const char *message; } cases[] = {
        {IS_TYPE_GREY, 1, "HSV conversion can only take RGB(A) input"},
        {IS_TYPE_CMYK, 4, "HSV conversion can only take RGB(A) input"},
        {IS_TYPE_HSV, 3, "HSV conversion can only take RGB(A) input"},
        {IS_TYPE_RGB, 2, "HSV conversion can only take RGB(A) input"},
        {IS_TYPE_RGBA, 3, "DuoTone only supports RGB input!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        SCOPED_TRACE(c.type);
        auto source = [&c](bool *flag) {
            TestSource *t = new TestSource(2, 2, c.type, c.spp, [](int, int, int) { return 0; });
            t->destroyedflag = flag;
            return t;
        };
        // The staged chain's first refusal, and the same from the one pass.
        std::string staged_message;
        try {
            std::unique_ptr<ImageSource> chain(staged(source(nullptr), DuoToneSettings()));
        } catch (const char *m) {
            staged_message = m;
        }
        EXPECT_EQ(c.message, staged_message);
        bool destroyed = false;
        TestSource *up = source(&destroyed);
        try {
            ImageSource_HueDuoTone duo(up, DuoToneSettings());
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            EXPECT_STREQ(c.message, m);
        }
        EXPECT_FALSE(destroyed) << "the upstream stays with the caller";
        delete up;
    }
    bool destroyed = false;
    TestSource *up = TestSource::Constant(2, 2, IS_TYPE_RGB, {1, 2, 3});
    up->destroyedflag = &destroyed;
    delete new ImageSource_HueDuoTone(up, DuoToneSettings());
    EXPECT_TRUE(destroyed) << "a constructed source owns its upstream";
}

TEST(ImageSource_DuoToneToCMYK, EveryAmountExactAtAnyStrideWithEachKernel)
{
    // Every amount in both samples, with inks at the ends of the range and between; the
    // third sample of a three-sample upstream must be stepped over.
    const int inks[][4] = {{65535, 65535, 65535, 65535}, {0, 65535, 54612, 32768},
                           {1, 3, 16383, 16384}};
    std::vector<bool> avx2{false};
    if (cpu_has_avx2())
        avx2.push_back(true);
    std::vector<ISDataType> cmyk(65536 * 4);
    for (bool wide : avx2)
        for (int spp : {2, 3})
            for (const auto &ink : inks) {
                std::vector<ISDataType> amounts(65536 * size_t(spp));
                for (int x = 0; x < 65536; ++x) {
                    amounts[size_t(x) * spp] = ISDataType(x);
                    amounts[size_t(x) * spp + 1] = ISDataType(65535 - x);
                    if (spp > 2)
                        amounts[size_t(x) * spp + 2] = ISDataType(x * 7);
                }
                ImageSource_DuoToneToCMYK::AmountsToCMYK(amounts.data(), spp, cmyk.data(), 65536,
                                                         ink, wide);
                int bad = 0;
                for (int x = 0; x < 65536 && bad < 3; ++x) {
                    long a = x >> 2, b = (65535 - x) >> 2;
                    long want[4] = {a * ink[0] / 16383, a * ink[1] / 16383, a * ink[2] / 16383,
                                    b * ink[3] / 16383};
                    for (int s = 0; s < 4; ++s)
                        if (cmyk[4 * size_t(x) + s] != want[s]) {
                            ADD_FAILURE() << (wide ? "AVX2" : "baseline") << ", stride " << spp
                                          << ", amount " << x << ", sample " << s << ": "
                                          << cmyk[4 * size_t(x) + s] << " not " << want[s];
                            ++bad;
                        }
                }
            }
}
