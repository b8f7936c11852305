// Times the duotone chain's per-pixel stages on one thread over a 24-megapixel photo-like
// 16-bit RGB image held in memory: the four hue and separation stages one after the other
// against the one-pass stage (each kernel), and the CMYK stage against its former loop.
// Usage: duotone_kernel_bench [repetitions]
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "imagesource/devicenvalue.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotone.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/imagesource_hsv.h"
#include "imagesource/imagesource_hsvtorgb.h"
#include "imagesource/imagesource_hueduotone.h"
#include "imagesource/imagesource_huerotate.h"

// Hands out rows of an image in memory without copying, so the timing is the stages' own.
class MemorySource : public ImageSource
{
public:
    MemorySource(int w, int h, int t, int spp, std::vector<ISDataType> &pixels)
        : ImageSource(w, h, t), pixels(pixels)
    {
        samplesperpixel = spp;
        randomaccess = true;
    }
    ISDataType *GetRow(int row) override
    {
        return pixels.data() + size_t(row) * size_t(width) * size_t(samplesperpixel);
    }
private:
    std::vector<ISDataType> &pixels;
};

// The CMYK stage's loop as it was: signed arithmetic, the stride read at run time.
class FormerDuoToneToCMYK : public ImageSource
{
public:
    FormerDuoToneToCMYK(ImageSource *upstream, DuoToneSettings &s)
        : ImageSource(upstream), source(upstream), colour(&s.Colour), black(&s.Black)
    {
        type = IS_TYPE_CMYK;
        samplesperpixel = 4;
        MakeRowBuffer();
    }
    ~FormerDuoToneToCMYK() override { delete source; }
    ISDataType *GetRow(int row) override
    {
        if (row == currentrow)
            return rowbuffer;
        int cc = (*colour)[0], cm = (*colour)[1], cy = (*colour)[2];
        int kk = (*black)[3];
        const ISDataType *src = source->GetRow(row);
        const int stride = source->samplesperpixel;
        ISDataType *dst = rowbuffer;
        for (int x = 0; x < width; ++x) {
            int a = src[0] >> 2;
            int b = src[1] >> 2;
            dst[0] = ISDataType((a * cc) / 16383);
            dst[1] = ISDataType((a * cm) / 16383);
            dst[2] = ISDataType((a * cy) / 16383);
            dst[3] = ISDataType((b * kk) / 16383);
            src += stride;
            dst += 4;
        }
        currentrow = row;
        return rowbuffer;
    }
private:
    ImageSource *source;
    DeviceNValue *colour;
    DeviceNValue *black;
};

// Smooth colour fields over several scales, with a fine grain: hues, saturations and values
// spread over the whole range as in a photograph, neighbours alike but not equal.
static std::vector<ISDataType> make_photo(int w, int h)
{
    std::vector<ISDataType> px(size_t(w) * h * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        ISDataType *p = px.data() + size_t(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            double grain = ((seed >> 16) & 0x3ff) - 512.0;
            double fx = x / double(w), fy = y / double(h);
            double v[3] = {
                0.5 + 0.35 * sin(6.1 * fx + 2.3 * fy) + 0.1 * sin(41.0 * fx * fy + 1.0),
                0.5 + 0.35 * sin(4.7 * fy - 3.1 * fx + 1.7) + 0.1 * cos(37.0 * fy + 3.0 * fx),
                0.45 + 0.4 * cos(5.3 * fx + 4.1 * fy + 0.4) + 0.1 * sin(53.0 * fx + 2.0),
            };
            for (int c = 0; c < 3; ++c) {
                double s = v[c] * 65535.0 + grain * (c + 1);
                p[3 * x + c] = ISDataType(s < 0 ? 0 : (s > 65535 ? 65535 : s));
            }
        }
    }
    return px;
}

// Pulls every row; the checksum keeps the work from being optimised away and tells whether
// two chains agree.
static uint64_t pull_all(ImageSource *s)
{
    uint64_t sum = 0;
    int n = s->width * s->samplesperpixel;
    for (int r = 0; r < s->height; ++r) {
        const ISDataType *row = s->GetRow(r);
        for (int i = 0; i < n; i += 61)
            sum = sum * 31 + row[i];
    }
    return sum;
}

template <class Build> static double best_ns(int reps, double pixels, uint64_t &sum, Build build)
{
    double best = 1e300;
    for (int i = 0; i < reps; ++i) {
        ImageSource *chain = build();
        auto start = std::chrono::steady_clock::now();
        sum = pull_all(chain);
        std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - start;
        delete chain;
        if (t.count() < best)
            best = t.count();
    }
    return best / pixels;
}

int main(int argc, char **argv)
{
    int reps = argc > 1 ? atoi(argv[1]) : 5;
    if (reps < 1)
        reps = 1;
    const int W = 6000, H = 4000;
    const double N = double(W) * H;
    std::vector<ISDataType> photo = make_photo(W, H);
    DuoToneSettings settings;
    settings.SetHueRotation(200);
    settings.SetGreyGamma(0.8);
    settings.SetColourContrast(1.3);

    printf("best of %d, one thread, %dx%d 16-bit RGB in memory\n", reps, W, H);
    uint64_t staged = 0, sum = 0;
    double t = best_ns(reps, N, staged, [&]() {
        ImageSource *c = new MemorySource(W, H, IS_TYPE_RGB, 3, photo);
        c = new ImageSource_HSV(c);
        c = new ImageSource_HueRotate(c, settings.GetHueRotation());
        c = new ImageSource_HSVToRGB(c);
        return new ImageSource_DuoTone(c, settings);
    });
    printf("  HSV, rotate, RGB, separate (staged): %6.2f ns/pixel\n", t);
    struct { const char *name; ImageSource_HueDuoTone::Kernel kernel; } kernels[] = {
        {"baseline", ImageSource_HueDuoTone::KERNEL_BASELINE},
        {"AVX2", ImageSource_HueDuoTone::KERNEL_AVX2},
    };
    for (auto &k : kernels) {
        if (!ImageSource_HueDuoTone::KernelAvailable(k.kernel)) {
            printf("  one pass, %-8s                  not available here\n", k.name);
            continue;
        }
        t = best_ns(reps, N, sum, [&]() {
            return new ImageSource_HueDuoTone(new MemorySource(W, H, IS_TYPE_RGB, 3, photo),
                                              settings, k.kernel);
        });
        printf("  one pass, %-8s                 %6.2f ns/pixel%s\n", k.name, t,
               sum == staged ? "" : "  (DIFFERS FROM STAGED)");
    }

    // The CMYK stage over amounts held in memory.
    std::vector<ISDataType> amounts(size_t(W) * H * 2);
    {
        ImageSource_HueDuoTone duo(new MemorySource(W, H, IS_TYPE_RGB, 3, photo), settings);
        for (int r = 0; r < H; ++r) {
            const ISDataType *row = duo.GetRow(r);
            std::copy(row, row + 2 * W, amounts.begin() + size_t(r) * W * 2);
        }
    }
    uint64_t former = 0;
    t = best_ns(reps, N, former, [&]() {
        return new FormerDuoToneToCMYK(new MemorySource(W, H, IS_TYPE_DEVICEN, 2, amounts),
                                       settings);
    });
    printf("  amounts to CMYK, former loop:        %6.2f ns/pixel\n", t);
    t = best_ns(reps, N, sum, [&]() {
        return new ImageSource_DuoToneToCMYK(new MemorySource(W, H, IS_TYPE_DEVICEN, 2, amounts),
                                             settings);
    });
    printf("  amounts to CMYK:                     %6.2f ns/pixel%s\n", t,
           sum == former ? "" : "  (DIFFERS FROM FORMER)");
    return 0;
}
