// Decode alone: every row of a JPEG through the serial reader and through the strip reader
// on 2, 4 and 8 threads, best of several runs.   jpeg_decode_bench FILE.jpg [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/imagesource_jpegparallel.h"

// Times each run on a fresh reader: main creates it and hands it to pull_all, which reads the rows
// in order, deletes the reader and returns the seconds spent. The reader must therefore not be
// touched after the call. The smallest time of the runs is kept, first for the serial reader, then
// for each thread count.
static double pull_all(ImageSource *is)
{
    auto start = std::chrono::steady_clock::now();
    unsigned sum = 0;
    for (int y = 0; y < is->height; ++y)
        sum += is->GetRow(y)[0];
    delete is;
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Letting the result depend on the sum keeps the row reads from being optimised away.
    return sum == 0xFFFFFFFFu ? 0 : s;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE.jpg [RUNS]\n", argv[0]);
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, pull_all(new ImageSource_JPEG(argv[1])));
    printf("serial     %.3f s\n", best);
    for (int threads : { 2, 4, 8 }) {
        best = 1e9;
        double open = 1e9;
        for (int i = 0; i < runs; ++i) {
            auto start = std::chrono::steady_clock::now();
            ImageSource *is = ImageSource_JPEGParallel::Open(argv[1], threads);
            // A null reader means the file can't be read in strips; the benchmark then ends
            // normally, with the serial figure alone.
            if (!is) {
                printf("not cut into strips\n");
                return 0;
            }
            open = std::min(open, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            pull_all(is);
            // Measured from before Open, so this figure contains the opening time printed beside
            // it.
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        printf("%d threads  %.3f s (opening %.3f s)\n", threads, best, open);
    }
    return 0;
}
