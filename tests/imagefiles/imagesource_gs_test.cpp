// Ghostscript rasteriser: page 1 of a document at the asked resolution (capped at 2400),
// names with spaces, and a temporary file that never outlives the source.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <dirent.h>
#include "imagefiles/imagesource_gs.h"
#include "support/abortrequest.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

// Ghostscript's temporary files go to a folder of this binary's own, so they can be counted.
TempDir &private_tmp()
{
    static TempDir dir;
    return dir;
}
const bool tmpdir_set = [] {
    setenv("TMPDIR", private_tmp().path().c_str(), 1);
    return true;
}();

int temp_files()
{
    int n = 0;
    DIR *d = opendir(private_tmp().path().c_str());
    while (struct dirent *e = readdir(d))
        if (std::string(e->d_name).compare(0, 5, "gstmp") == 0)
            ++n;
    closedir(d);
    return n;
}

} // namespace

TEST(ImageSourceGS, RendersPageOneAtTheAskedResolution)
{
    ASSERT_TRUE(tmpdir_set);
    TempDir dir;
    // Page 1 is wide and red, page 2 tall and blue.
    std::string path = dir.file("two pages (draft).pdf");
    write_file(path, make_pdf({ { 72, 36, 1, 0, 0 }, { 36, 72, 0, 0, 1 } }));
    {
        ImageSource_GS is(path.c_str(), 360);
        EXPECT_EQ(temp_files(), 1);
        EXPECT_EQ(is.width, 360);
        EXPECT_EQ(is.height, 180);
        EXPECT_EQ(is.type, IS_TYPE_RGB);
        EXPECT_EQ(is.xres, 360);
        EXPECT_EQ(is.yres, 360);
        const ISDataType *row = is.GetRow(90);
        EXPECT_EQ(row[3 * 100 + 0], 65535);
        EXPECT_EQ(row[3 * 100 + 2], 0);
        EXPECT_EQ(is.GetEmbeddedProfile().get(), nullptr);
    }
    EXPECT_EQ(temp_files(), 0);
}

TEST(ImageSourceGS, CapsTheResolutionAt2400)
{
    TempDir dir;
    std::string path = dir.file("small.ps");
    write_file(path, std::string("%!PS\n<< /PageSize [7.2 3.6] >> setpagedevice\n"
                                 "0 1 0 setrgbcolor 0 0 7.2 3.6 rectfill showpage\n"));
    ImageSource_GS is(path.c_str(), 3000);
    EXPECT_EQ(is.xres, 2400);
    EXPECT_EQ(is.width, 240);
    EXPECT_EQ(is.height, 120);
    EXPECT_EQ(is.GetRow(60)[3 * 120 + 1], 65535);
}

TEST(ImageSourceGS, FailureLeavesNoTemporaryFile)
{
    TempDir dir;
    struct
    {
        const char *name;
        std::string content;
        const char *message;
    } cases[] = {
        // gs ends with status 0 but renders nothing: the TIFF reader's failure passes through.
        { "broken.pdf", "%PDF-1.4\nthis is not a document\n", "Can't open file..." },
        { "error.ps", "%!PS\n/undefinedthing load\n", "Ghostscript call failed" },
        { "missing.pdf", "", "Ghostscript call failed" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        if (!c.content.empty())
            write_file(path, c.content);
        try {
            ImageSource_GS is(path.c_str(), 72);
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            EXPECT_STREQ(m, c.message);
        }
        EXPECT_EQ(temp_files(), 0);
    }
}

TEST(ImageSourceGS, AnAbortRequestStopsARunThatWouldNeverEnd)
{
    TempDir dir;
    // A page that loops for ever before anything is drawn.
    std::string path = dir.file("endless.ps");
    std::string ps = "%!PS\n{ } loop\nshowpage\n";
    write_file(path, std::vector<unsigned char>(ps.begin(), ps.end()));
    std::atomic<bool> stop(false);
    std::thread requester([&stop] {
        usleep(300 * 1000);
        stop = true;
    });
    const char *thrown = nullptr;
    {
        AbortScope scope(&stop);
        try {
            ImageSource_GS is(path.c_str(), 72);
        } catch (const char *m) {
            thrown = m;
        }
    }
    requester.join();
    // Without the request this would have run into the five-minute limit.
    EXPECT_STREQ(thrown, ABORT_MESSAGE);
    EXPECT_EQ(temp_files(), 0);
}
