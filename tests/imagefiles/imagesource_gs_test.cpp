// Ghostscript rasteriser: page 1 of a document (or the page asked for) at the asked resolution (capped at 2400, and
// lowered to keep the raster bounded), names with spaces, a private temporary folder that
// never outlives the source, and runs that fail, take too long or are no longer wanted.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <dirent.h>
#include "imagefiles/childprocess.h"
#include "imagefiles/imagesource_gs.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/readerreport.h"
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

// Entries left in the temporary folder: each run's private folder and what lies in it.
int temp_files(const std::string &folder = private_tmp().path())
{
    int n = 0;
    DIR *d = opendir(folder.c_str());
    if (!d)
        return 0;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        ++n;
        if (name.compare(0, 11, "inkpair-gs-") == 0)
            n += temp_files(folder + "/" + name);
    }
    closedir(d);
    return n;
}

// The message the reader throws for the file, or "" when it reads it.
std::string refusal(const std::string &path, uint64_t memorylimit = 0)
{
    try {
        ImageSource_GS is(path.c_str(), 72, 200e6, 300, memorylimit);
    } catch (const char *m) {
        return m;
    }
    return "";
}

bool run_quietly(const std::string &command)
{
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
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
        EXPECT_EQ(temp_files(), 2); // the run's folder and the page in it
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

// Any page of a PDF or PostScript file, at its own size (each page of these is another
// size and colour, so a page measured or drawn from another shows); a page the document does
// not hold is refused before anything is rendered, saying how many it has.
TEST(ImageSourceGS, RendersThePageAskedFor)
{
    TempDir dir;
    std::string pdf = dir.file("three.pdf"), ps = dir.file("three.ps");
    write_file(pdf, make_pdf({ { 20, 10, 1, 0, 0 }, { 10, 30, 0, 0, 1 }, { 40, 5, 0, 1, 0 } }));
    write_file(ps, std::string("%!PS\n"
                               "<< /PageSize [20 10] >> setpagedevice 1 0 0 setrgbcolor 0 0 20 10 rectfill showpage\n"
                               "<< /PageSize [10 30] >> setpagedevice 0 0 1 setrgbcolor 0 0 10 30 rectfill showpage\n"
                               "<< /PageSize [40 5] >> setpagedevice 0 1 0 setrgbcolor 0 0 40 5 rectfill showpage\n"));
    const struct
    {
        int page, width, height, lit; // lit: the sample that is full, red green or blue
    } pages[] = { { 1, 20, 10, 0 }, { 2, 10, 30, 2 }, { 3, 40, 5, 1 } };
    for (const std::string &path : { pdf, ps }) {
        for (auto &p : pages) {
            SCOPED_TRACE(path + " page " + std::to_string(p.page));
            ImageSource_GS is(path.c_str(), 72, 200e6, 300, 0, p.page);
            EXPECT_EQ(is.width, p.width);
            EXPECT_EQ(is.height, p.height);
            EXPECT_EQ(is.GetReport()->Pages(), 3);
            EXPECT_TRUE(is.GetReport()->PagesChoosable());
            const ISDataType *row = is.GetRow(p.height / 2);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(row[3 * (p.width / 2) + c], c == p.lit ? 65535 : 0) << c;
        }
        for (int page : { 4, 1000, 0 }) {
            SCOPED_TRACE(path + " page " + std::to_string(page));
            std::string message;
            try {
                ImageSource_GS is(path.c_str(), 72, 200e6, 300, 0, page);
            } catch (const char *m) {
                message = m;
                EXPECT_TRUE(reader_is_missing_page(m));
                EXPECT_TRUE(reader_is_refusal(m));
            }
            EXPECT_EQ(message, page == 0 ? "there is no page 0"
                                         : "3 pages; there is no page " + std::to_string(page));
        }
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
        // gs ends with status 0 but renders nothing.
        { "broken.pdf", "%PDF-1.4\nthis is not a document\n", " cleanly: Error: Couldn't initialise file." },
        { "blank.ps", "%!PS\n", ": the document has no first page" },
        { "error.ps", "%!PS\n/undefinedthing load\n", ": gs ended with status 1 (Error: /undefined" },
        { "missing.pdf", "", ": gs ended with status 1 (Error: /undefinedfilename" },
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
            EXPECT_EQ(std::string(m).find("Ghostscript could not render " + path + c.message), 0u) << m;
        }
        EXPECT_EQ(temp_files(), 0);
    }
}

// A page whose raster would pass the bound is rendered at the highest resolution within it.
TEST(ImageSourceGS, BoundsTheRasterByLoweringTheResolution)
{
    TempDir dir;
    std::string path = dir.file("inch.ps");
    write_file(path, std::string("%!PS\n<< /PageSize [72 36] >> setpagedevice\n"
                                 "0 0 1 setrgbcolor 0 0 72 36 rectfill showpage\n"));
    LogCapture log(1);
    // 1 x 0.5 inch at 360 ppi is 64800 pixels; 20000 allows 200 ppi.
    ImageSource_GS is(path.c_str(), 360, 20000);
    EXPECT_EQ(is.xres, 200);
    EXPECT_EQ(is.width, 200);
    EXPECT_EQ(is.height, 100);
    EXPECT_EQ(is.GetRow(50)[3 * 100 + 2], 65535);
    EXPECT_TRUE(log.Contains("inch.ps: a page of 72 x 36 points at 360 ppi would exceed 0.02 megapixels; "
                             "rendering at 200 ppi"));
}

// A document may use its temporary folder under SAFER: it gets one of its own, inside ours,
// which is gone with the source.
TEST(ImageSourceGS, RunsInAPrivateTemporaryFolder)
{
    TempDir dir;
    std::string path = dir.file("tempfile.ps");
    write_file(path, std::string("%!PS\n(inkpairprobe) (w) .tempfile closefile (TEMPFILE ) print = flush\n"
                                 "<< /PageSize [10 10] >> setpagedevice showpage\n"));
    LogCapture log(3);
    {
        ImageSource_GS is(path.c_str(), 72);
        std::string text = log.Text();
        size_t at = text.find("TEMPFILE ");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.compare(at + 9, private_tmp().path().size() + 12, private_tmp().path() + "/inkpair-gs-"), 0)
            << text.substr(at, 100);
    }
    EXPECT_EQ(temp_files(), 0);
}

// A document that never ends is stopped; the message is Ghostscript's failure.
TEST(ImageSourceGS, ARunPastItsTimeLimitIsStoppedAndSaysSo)
{
    TempDir dir;
    std::string path = dir.file("endless.ps");
    write_file(path, std::string("%!PS\n{ } loop\n"));
    try {
        ImageSource_GS is(path.c_str(), 72, 200e6, 1);
        ADD_FAILURE() << "no exception";
    } catch (const char *m) {
        EXPECT_STREQ(m, ("Ghostscript could not render " + path + ": it ran longer than 1 second and was stopped").c_str());
    }
    EXPECT_EQ(temp_files(), 0);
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

// Ghostscript draws what it can of a broken document and still ends with status 0: the page
// is not the document's, so the file is refused with Ghostscript's first complaint.
TEST(ImageSourceGS, DocumentsDrawnWithErrorsAreDamaged)
{
    TempDir dir;
    std::string pdf = make_pdf({ { 72, 36, 1, 0, 0 }, { 36, 72, 0, 0, 1 } });
    // A compressed page, then its content stream spoilt a few bytes in.
    std::string ps = dir.file("page.ps"), compressed = dir.file("compressed.pdf");
    write_file(ps, std::string("%!PS\n<< /PageSize [72 36] >> setpagedevice\n"
                               "0 0 1 setrgbcolor 0 0 72 36 rectfill 1 0 0 setrgbcolor\n"
                               "10 10 moveto 60 30 lineto 4 setlinewidth stroke showpage\n"));
    ASSERT_TRUE(run_quietly("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + compressed +
                            " " + ps));
    Bytes spoilt = read_file(compressed);
    std::string text(spoilt.begin(), spoilt.end());
    size_t data = text.find("stream\n");
    ASSERT_NE(data, std::string::npos);
    for (size_t i = data + 17; i < data + 27; ++i)
        spoilt[i] ^= 0x55;
    struct
    {
        const char *name;
        std::string content;
        const char *complaint;
    } cases[] = {
        { "cut short.pdf", pdf.substr(0, pdf.size() * 3 / 4), "no startxref token found" },
        // Said by the first run, which measures the page.
        { "spoilt stream.pdf", std::string(spoilt.begin(), spoilt.end()), "warning: ignoring zlib error" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        write_file(path, c.content);
        std::string expected = "Ghostscript could not render " + path + " cleanly: " + c.complaint;
        EXPECT_EQ(refusal(path).substr(0, expected.size()), expected);
        EXPECT_EQ(temp_files(), 0);
    }
    // The same documents whole are clean.
    EXPECT_EQ(refusal(compressed), "");
    write_file(dir.file("whole.pdf"), pdf);
    EXPECT_EQ(refusal(dir.file("whole.pdf")), "");
}

// The page size is read from lines marked with a token made for the run, printed by an
// execute-only procedure: a document printing marker lines of its own, or trying to read
// the procedure, cannot set the raster's size.
TEST(ImageSourceGS, TheDocumentCannotSetTheRasterSize)
{
    TempDir dir;
    std::string path = dir.file("liar.ps");
    write_file(path, std::string("%!PS\n(INKPAIR-PAGE-SIZE 5 5\\n) print flush\n"
                                 "<< /PageSize [72 36] >> setpagedevice\n"
                                 "(INKPAIR-PAGE-SIZE 5 5\\n) print (INKPAIR-PAGES 9\\n) print flush\n"
                                 "currentpagedevice /EndPage get { 0 get } stopped pop pop\n"
                                 "0 1 0 setrgbcolor 0 0 72 36 rectfill showpage\n"));
    ImageSource_GS is(path.c_str(), 72);
    EXPECT_EQ(is.width, 72);
    EXPECT_EQ(is.height, 36);
    EXPECT_EQ(is.GetReport()->Pages(), 1);
}

TEST(ImageSourceGS, TellsThePageCount)
{
    TempDir dir;
    struct
    {
        const char *name;
        std::string content;
        int pages;
    } cases[] = {
        { "three.pdf", make_pdf({ { 72, 36, 1, 0, 0 }, { 36, 72, 0, 0, 1 }, { 10, 10, 0, 1, 0 } }), 3 },
        { "one.pdf", make_pdf({ { 72, 36, 1, 0, 0 } }), 1 },
        { "two.ps", "%!PS\n<< /PageSize [20 10] >> setpagedevice showpage\n"
                    "<< /PageSize [50 50] >> setpagedevice showpage\n", 2 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        write_file(path, c.content);
        ImageSource_GS is(path.c_str(), 72);
        EXPECT_EQ(is.GetReport()->Pages(), c.pages);
        EXPECT_EQ(is.width, c.pages == 2 ? 20 : 72); // still page 1
    }
}

// A PDF that opens only with its password says so; one that only restricts what may be done
// with it (an owner password) is rendered.
TEST(ImageSourceGS, AnEncryptedPDFSaysSo)
{
    TempDir dir;
    std::string plain = dir.file("plain.pdf"), locked = dir.file("locked.pdf"), owner = dir.file("owner.pdf");
    write_file(plain, make_pdf({ { 72, 36, 1, 0, 0 } }));
    ASSERT_TRUE(run_quietly("qpdf --encrypt secret master 256 -- " + plain + " " + locked));
    ASSERT_TRUE(run_quietly("qpdf --encrypt '' master 256 -- " + plain + " " + owner));
    EXPECT_EQ(refusal(locked), "the PDF is encrypted");
    EXPECT_EQ(temp_files(), 0);
    EXPECT_EQ(refusal(owner), "");
}

// A few lines of PostScript can ask for gigabytes: the runs get a bounded address space and
// such a document fails with Ghostscript's VMerror instead.
TEST(ImageSourceGS, RunsHaveAMemoryLimit)
{
    TempDir dir;
    std::string path = dir.file("greedy.ps");
    write_file(path, std::string("%!PS\n/a [ 0 1 4 { pop 10000000 array } for ] def\n"
                                 "<< /PageSize [10 10] >> setpagedevice showpage\n"));
    std::string m = refusal(path, uint64_t(128) << 20);
    EXPECT_NE(m.find("VMerror"), std::string::npos) << m;
    EXPECT_EQ(temp_files(), 0);
    uint64_t limit = child_memory_limit();
    EXPECT_LE(limit, uint64_t(2) << 30);
    EXPECT_GT(limit, uint64_t(64) << 20);
}
