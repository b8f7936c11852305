// Several converters at once in one process, sharing the application's profile manager: the
// same files and lines as one at a time (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include "batch/batchjobs.h"
#include "engine/inkpair.h"
#include "tests/fixtures/apptest.h"

namespace
{

std::string run_jobs(const TempDir &tmp, const std::vector<std::string> &images, int jobs,
                     const std::string &out, int &status)
{
    // One application serves all converters of a run, and each call makes a new one, so the second
    // run inherits no state from the first.
    InkPair app;
    BatchOptions options;
    options.outputdir = out;
    options.images = images;
    options.jobs = jobs;
    options.settings.SetHueRotation(90);
    std::string log = tmp.file("errors" + std::to_string(jobs) + ".txt");
    FILE *errors = fopen(log.c_str(), "w");
    status = BatchJobs(app, options, errors).Run();
    // Closed only after Run has returned, as the jobs report through this stream; closing also
    // flushes it, so the text read next is complete.
    fclose(errors);
    return apptest::read_text(log);
}

}

TEST_F(AppTest, ConvertersShareTheApplicationSafely)
{
    std::vector<std::string> images;
    for (int i = 0; i < 8; ++i) {
        int w = 30 + i * 11, h = 20 + i * 5;
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        // The factor differs per image, so swapped outputs would show. For i 2 and k 100, 900 / 3
        // = 300 wraps to 44.
        for (size_t k = 0; k < rgb.size(); ++k)
            rgb[k] = uint8_t(k * (i + 7) / 3);
        std::string name = tmp.file("p" + std::to_string(i) + ".tif");
        apptest::write_rgb_tiff(name, w, h, rgb);
        images.push_back(name);
        // The missing image comes fourth, between good ones, so the run must go on after a
        // failure.
        if (i == 2)
            images.push_back(tmp.file("missing.tif"));
    }
    // Starting at -1 keeps a status that was never set from passing as a result.
    int one = -1, four = -1;
    std::string lines1 = run_jobs(tmp, images, 1, tmp.file("one"), one);
    std::string lines4 = run_jobs(tmp, images, 4, tmp.file("four"), four);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(four, 1);
    EXPECT_EQ(lines4, lines1);
    EXPECT_EQ(lines1.rfind("inkpair: " + tmp.file("missing.tif") + ": ", 0), 0u) << lines1;

    for (int i = 0; i < 8; ++i) {
        std::string name = "/p" + std::to_string(i) + "-duotone.tif";
        SCOPED_TRACE(name);
        std::vector<unsigned char> a = cmstest::read_file(tmp.file("one") + name);
        // Two empty reads would compare equal below, so the reference must hold data.
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(cmstest::read_file(tmp.file("four") + name), a);
    }
}
