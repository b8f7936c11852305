// Times the main window's two scalings: a 24-megapixel photo reduced to its 256-pixel
// working copy (Automatic), and a 256-pixel coarse preview stretched back (Fast).
// Usage: scaling_bench [repetitions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include "imagesource/scaling/scaleimagesource.h"

// Serves computed RGB rows cheaply, so the timing is the filters' own.
class PatternSource : public ImageSource
{
public:
    PatternSource(int w, int h) : ImageSource(w, h, IS_TYPE_RGB)
    {
        randomaccess = true;
        MakeRowBuffer();
    }
    ISDataType *GetRow(int row) override
    {
        if (row == currentrow)
            return rowbuffer;
        ISDataType *p = rowbuffer;
        for (int x = 0; x < width; ++x) {
            *p++ = ISDataType(x * 13 + row);
            *p++ = ISDataType(x ^ row);
            *p++ = ISDataType(row * 7);
        }
        currentrow = row;
        return rowbuffer;
    }
};

// Pulls every row; the checksum keeps the work from being optimised away.
static unsigned long long pull_all(ImageSource *s)
{
    unsigned long long sum = 0;
    for (int r = 0; r < s->height; ++r) {
        const ISDataType *row = s->GetRow(r);
        sum += row[0] + row[s->width * s->samplesperpixel - 1];
    }
    return sum;
}

static double time_chain(int srcw, int srch, int w, int h, int method, unsigned long long &sum)
{
    auto start = std::chrono::steady_clock::now();
    ImageSource *chain = ScaleImageSource(new PatternSource(srcw, srch), w, h, method);
    sum += pull_all(chain);
    delete chain;
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

int main(int argc, char **argv)
{
    int repetitions = argc > 1 ? atoi(argv[1]) : 5;
    if (repetitions < 1)
        repetitions = 1;
    const int W = 6000, H = 4000;       // 24 megapixels
    const int RW = 256, RH = 256 * H / W;
    unsigned long long sum = 0;

    // The source alone, so its share can be told apart from the filters'.
    double best_source = 1e300, best_reduce = 1e300, best_enlarge = 1e300;
    for (int i = 0; i < repetitions; ++i) {
        auto start = std::chrono::steady_clock::now();
        PatternSource plain(W, H);
        sum += pull_all(&plain);
        std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() < best_source)
            best_source = elapsed.count();
        double t = time_chain(W, H, RW, RH, IS_SCALING_AUTOMATIC, sum);
        if (t < best_reduce)
            best_reduce = t;
        t = time_chain(RW, RH, W, H, IS_SCALING_FAST, sum);
        if (t < best_enlarge)
            best_enlarge = t;
    }
    printf("best of %d, RGB 16-bit (checksum %llu)\n", repetitions, sum);
    printf("  source alone %dx%d:                  %8.1f ms\n", W, H, best_source);
    printf("  reduce %dx%d -> %dx%d (Automatic): %8.1f ms\n", W, H, RW, RH, best_reduce);
    printf("  enlarge %dx%d -> %dx%d (Fast):     %8.1f ms\n", RW, RH, W, H, best_enlarge);
    return 0;
}
