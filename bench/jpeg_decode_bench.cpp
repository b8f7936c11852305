// Decode alone: every row of a JPEG through the serial reader and through the strip reader
// on 2, 4 and 8 threads, beside libjpeg's entropy decoding alone (the floor of any decode
// that has one thread read the entropy data, as a file without restart markers needs), best
// of several runs.
//   jpeg_decode_bench FILE.jpg [RUNS]
//   jpeg_decode_bench --entropy FILE.jpg [RUNS]   (only the entropy pass: "entropy X s")
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <jpeglib.h>
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/imagesource_jpegparallel.h"

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static double pull_all(ImageSource *is)
{
    auto start = std::chrono::steady_clock::now();
    unsigned sum = 0;
    for (int y = 0; y < is->height; ++y)
        sum += is->GetRow(y)[0];
    delete is;
    double s = seconds_since(start);
    return sum == 0xFFFFFFFFu ? 0 : s;
}

// libjpeg-turbo skips rows by entropy-decoding their blocks without the inverse DCT,
// upsampling or colour conversion; skipping to the very end would skip the decoding too, so
// the last row is read. Reading the file is counted, as a conversion reads it too.
static double entropy_pass(const char *filename)
{
    auto start = std::chrono::steady_clock::now();
    FILE *file = fopen(filename, "rb");
    if (!file) {
        perror(filename);
        exit(1);
    }
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    std::unique_ptr<JSAMPLE[]> row(new JSAMPLE[size_t(cinfo.output_width) * cinfo.output_components]);
    JSAMPROW rows[1] = {row.get()};
    jpeg_skip_scanlines(&cinfo, cinfo.output_height - 1);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, rows, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(file);
    return seconds_since(start);
}

template <typename F> static double best_of(int runs, F run)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, run());
    return best;
}

int main(int argc, char **argv)
{
    bool entropyonly = argc > 1 && strcmp(argv[1], "--entropy") == 0;
    if (entropyonly) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: %s [--entropy] FILE.jpg [RUNS]\n", argv[0]);
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    printf("entropy    %.3f s\n", best_of(runs, [&] { return entropy_pass(argv[1]); }));
    if (entropyonly)
        return 0;
    printf("serial     %.3f s\n", best_of(runs, [&] { return pull_all(new ImageSource_JPEG(argv[1])); }));
    for (int threads : { 2, 4, 8 }) {
        double best = 1e9;
        double open = 1e9;
        for (int i = 0; i < runs; ++i) {
            auto start = std::chrono::steady_clock::now();
            ImageSource *is = ImageSource_JPEGParallel::Open(argv[1], threads);
            if (!is) {
                printf("not cut into strips\n");
                return 0;
            }
            open = std::min(open, seconds_since(start));
            pull_all(is);
            best = std::min(best, seconds_since(start));
        }
        printf("%d threads  %.3f s (opening %.3f s)\n", threads, best, open);
    }
    return 0;
}
