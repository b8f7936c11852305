// The batch program on inputs that are not what they seem, run as a process: file names
// Ghostscript would read as arguments, a Ghostscript child that must die with us, damaged
// images (failed, nothing written), lying headers and colour profiles that do not fit.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include "support/pathsupport.h"
#include "tests/fixtures/apptest.h"
#include "tests/imagefiles/imagefixtures.h"

using apptest::RunResult;

namespace
{

// The program in folder cwd, as a shell would start it there.
RunResult run_in(const TempDir &tmp, const std::string &cwd, const std::vector<std::string> &args)
{
    RunResult r;
    std::string outname = tmp.file("stdout.txt"), errname = tmp.file("stderr.txt");
    std::string program = apptest::inkpair_program();
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = apptest::read_text(outname);
    r.err = apptest::read_text(errname);
    return r;
}

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// The gs process whose command line mentions needle, or 0.
// A file of /proc, or "" once its process has gone (which it may do while it is read).
std::string read_proc(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

pid_t find_gs(const std::string &needle)
{
    pid_t found = 0;
    DIR *proc = opendir("/proc");
    while (struct dirent *e = readdir(proc)) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::string cmdline = read_proc("/proc/" + std::string(e->d_name) + "/cmdline");
        if (cmdline.compare(0, 3, "gs\0", 3) == 0 && cmdline.find(needle) != std::string::npos)
            found = pid;
    }
    closedir(proc);
    return found;
}

// What tiffinfo, a reader of its own, says of a file: its directories and the first's size.
struct TiffInfo
{
    int directories = 0;
    std::string size;
};
TiffInfo tiffinfo(const std::string &path)
{
    TiffInfo info;
    FILE *p = popen(("tiffinfo '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return info;
    char line[512];
    while (fgets(line, sizeof(line), p)) {
        std::string l = line;
        if (l.find("TIFF Directory") != std::string::npos)
            ++info.directories;
        size_t at = l.find("Image Width: ");
        if (at != std::string::npos && info.size.empty())
            info.size = l.substr(at, l.find_last_not_of("\n") + 1 - at);
    }
    pclose(p);
    return info;
}

} // namespace

// In a folder holding "@x.pdf" and an "x.pdf" of Ghostscript switches, "inkpair *.pdf" used
// to hand gs "@x.pdf", which it reads as a file of further arguments: SAFER off and a shell
// command run. Names beginning with "-" are no switches either.
TEST_F(AppTest, GhostscriptReadsNoFileNameAsArguments)
{
    std::string scratch = tmp.file("scratch");
    ASSERT_TRUE(create_path(scratch.c_str()));
    std::string shellmark = scratch + "/shell-ran", filemark = scratch + "/file-written";
    write_file(scratch + "/x.pdf", "-dNOSAFER -c (%pipe%touch\\040" + shellmark + ")(w)file(" + filemark +
                                       ")(w)file quit\n");
    std::string page = make_pdf({ { 20, 10, 1, 0, 0 } });
    write_file(scratch + "/@x.pdf", page);
    write_file(scratch + "/-q.pdf", page);

    // As the shell expands "*.pdf" there (after "--", which ends the options).
    RunResult r = run_in(tmp, scratch, { "--output-dir", "out", "--", "-q.pdf", "@x.pdf", "x.pdf" });
    EXPECT_FALSE(exists(shellmark));
    EXPECT_FALSE(exists(filemark));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(exists(scratch + "/out/@x-duotone.tif")) << r.err;
    EXPECT_TRUE(exists(scratch + "/out/-q-duotone.tif")) << r.err;
    EXPECT_FALSE(exists(scratch + "/out/x-duotone.tif"));
    // x.pdf is no document; gs's own failure is the message, not the GdkPixbuf reader's.
    EXPECT_NE(r.err.find("inkpair: x.pdf: Ghostscript could not render x.pdf: gs ended with status"),
              std::string::npos) << r.err;
    apptest::TIFFContents t = apptest::read_tiff(scratch + "/out/@x-duotone.tif");
    EXPECT_EQ(t.width, 100u); // 20 points at 360 ppi
}

// The gs child never outlives the program, and carries its own CPU limit.
TEST_F(AppTest, GhostscriptChildDiesWithTheProgram)
{
    std::string loop = tmp.file("endless-loop.ps");
    write_file(loop, std::string("%!PS\n{ } loop\n"));
    std::string program = apptest::inkpair_program();
    std::string out = tmp.file("out.tif");
    // A killed program cannot remove Ghostscript's private folder: keep it in the scratch area.
    std::string gstmp = tmp.file("gs-tmp");
    ASSERT_EQ(0, mkdir(gstmp.c_str(), 0700));
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", gstmp.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(program.c_str(), program.c_str(), "-o", out.c_str(), loop.c_str(), (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // A Ghostscript run may end between being seen and being asked for its limits: the
    // next one is looked for then.
    pid_t gs = 0;
    std::string text;
    for (int i = 0; i < 200 && text.empty(); ++i) {
        usleep(50000);
        gs = find_gs(loop);
        if (gs)
            text = read_proc("/proc/" + std::to_string(gs) + "/limits");
    }
    ASSERT_GT(gs, 0) << "no gs process seen";
    EXPECT_NE(text.find("Max cpu time              300                  305"), std::string::npos) << text;

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = find_gs(loop) == 0;
        if (!gone)
            usleep(50000);
    }
    EXPECT_TRUE(gone);
    if (!gone)
        kill(gs, SIGKILL);
    EXPECT_FALSE(exists(out));
}

// Interrupted while Ghostscript renders: the program's private folder for it goes too.
TEST_F(AppTest, SignalDuringGhostscriptLeavesNoFolder)
{
    std::string loop = tmp.file("endless-term.ps");
    write_file(loop, std::string("%!PS\n{ } loop\n"));
    std::string program = apptest::inkpair_program();
    std::string out = tmp.file("term.tif");
    std::string gstmp = tmp.file("gs-term");
    ASSERT_EQ(0, mkdir(gstmp.c_str(), 0700));
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", gstmp.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(program.c_str(), program.c_str(), "-o", out.c_str(), loop.c_str(), (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    pid_t gs = 0;
    for (int i = 0; i < 200 && !gs; ++i) {
        usleep(50000);
        gs = find_gs(loop);
    }
    ASSERT_GT(gs, 0) << "no gs process seen";
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    for (int i = 0; i < 200 && find_gs(loop); ++i)
        usleep(50000);
    EXPECT_EQ(find_gs(loop), 0);
    DIR *dir = opendir(gstmp.c_str());
    ASSERT_TRUE(dir);
    std::vector<std::string> left;
    while (struct dirent *e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            left.push_back(e->d_name);
    closedir(dir);
    EXPECT_TRUE(left.empty()) << left.size() << " left, first " << (left.empty() ? "" : left[0]);
    EXPECT_FALSE(exists(out));
}

TEST_F(AppTest, DamagedImagesFailAndWriteNothing)
{
    // Each keeps its first rows and loses the rest.
    TIFFRecipe t;
    t.width = 16;
    t.height = 8;
    t.spp = 3;
    t.photometric = PHOTOMETRIC_RGB;
    t.rowsperstrip = 4;
    t.compression = COMPRESSION_ADOBE_DEFLATE;
    t.sample = [](int x, int, int s) { return unsigned(50 + x * 10 + s); };
    write_tiff(tmp.file("damaged.tif"), t);
    {
        TIFF *tif = TIFFOpen(tmp.file("damaged.tif").c_str(), "r");
        uint64_t *offsets = nullptr, *counts = nullptr;
        TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
        uint64_t offset = offsets[1], count = counts[1];
        TIFFClose(tif);
        Bytes b = read_file(tmp.file("damaged.tif"));
        for (uint64_t i = 0; i < count; ++i)
            b[offset + i] = 0xFF;
        write_file(tmp.file("damaged.tif"), b);
    }
    JPEGRecipe j;
    j.width = 64;
    j.height = 256; // the data, not the header, is cut
    j.sample = [](int x, int y, int c) { return unsigned(30 + x + y + c); };
    Bytes jpeg = make_jpeg(j);
    write_file(tmp.file("cut.jpg"), Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)));
    BMPRecipe b;
    b.width = 4;
    b.height = 4;
    Bytes bmp = make_bmp(b, std::vector<Bytes>(4, Bytes(12, 90)));
    write_file(tmp.file("short.bmp"), Bytes(bmp.begin(), bmp.end() - 30));

    struct
    {
        std::string image;
        std::string rows;
    } cases[] = {
        { tmp.file("damaged.tif"), "rows 5-8" },
        { tmp.file("cut.jpg"), "rows " },
        { tmp.file("short.bmp"), "rows 1-3" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.image);
        std::string out = tmp.file("out.tif"), proof = tmp.file("proof.png");
        RunResult r = apptest::run_inkpair(tmp, { "-o", out, "--proof", proof, c.image });
        EXPECT_EQ(r.status, 1);
        std::string line = "inkpair: " + c.image + ": " + c.rows;
        EXPECT_EQ(r.err.find(line), 0u) << r.err;
        EXPECT_NE(r.err.find(" could not be read (damaged data)\n"), std::string::npos) << r.err;
        EXPECT_EQ(count_of(r.err, "could not be read (damaged data)"), 2) << r.err; // the TIFF and the proof
        EXPECT_FALSE(exists(out));
        EXPECT_FALSE(exists(proof));
        DIR *d = opendir(tmp.path().c_str());
        while (struct dirent *e = readdir(d))
            EXPECT_EQ(std::string(e->d_name).find(".inkpair"), std::string::npos) << e->d_name;
        closedir(d);
    }

    // In a folder run, the intact image still converts.
    apptest::write_rgb_tiff(tmp.file("good.tif"), 2, 2, std::vector<uint8_t>(12, 128));
    RunResult r = apptest::run_inkpair(tmp, { "--output-dir", tmp.file("out"), tmp.file("good.tif"),
                                              tmp.file("damaged.tif") });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(exists(tmp.file("out/good-duotone.tif")));
    EXPECT_FALSE(exists(tmp.file("out/damaged-duotone.tif")));
}

TEST_F(AppTest, LyingHeaderIsRefusedNamingFileAndClaim)
{
    // 100000 x 100000 uncompressed grey in about 200 bytes.
    std::string image = tmp.file("huge.tif");
    write_file(image, make_raw_tiff({ { 256, 4, 1, 100000 }, { 257, 4, 1, 100000 }, { 258, 3, 1, 8 },
                                      { 259, 3, 1, 1 }, { 262, 3, 1, 1 }, { 273, 4, 1, RAW_DATA_OFFSET },
                                      { 277, 3, 1, 1 }, { 278, 4, 1, 1 }, { 279, 4, 1, 4 } },
                                    { 1, 2, 3, 4 }));
    RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), image });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "inkpair: " + image + ": " + image +
                         ": the header claims 100000 x 100000 pixels (10000000000 bytes of pixel data), "
                         "but the file holds only " +
                         std::to_string(read_file(image).size()) + " bytes\n");
    EXPECT_FALSE(exists(tmp.file("out.tif")));
}

// The profile is ignored, the image converted as one without a profile, the user told once.
TEST_F(AppTest, MisfittingProfileIsToldOnceAndTheImageConverts)
{
    TIFFRecipe g;
    g.width = 3;
    g.height = 2;
    g.sample = [](int x, int y, int) { return unsigned(x * 100 + y * 20); };
    write_tiff(tmp.file("plain.tif"), g);
    g.icc = srgb_profile_bytes();
    write_tiff(tmp.file("misfit.tif"), g);
    RunResult plain = apptest::run_inkpair(tmp, { "-o", tmp.file("plain-out.tif"), tmp.file("plain.tif") });
    ASSERT_EQ(plain.status, 0) << plain.err;
    RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), "--proof", tmp.file("proof.png"),
                                              tmp.file("misfit.tif") });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "inkpair: " + tmp.file("misfit.tif") +
                         ": its embedded colour profile does not fit the image; using the default grey profile\n");
    EXPECT_EQ(apptest::read_tiff(tmp.file("out.tif")).pixels, apptest::read_tiff(tmp.file("plain-out.tif")).pixels);
    EXPECT_TRUE(exists(tmp.file("proof.png")));
}

// A JPEG whose header claims 20000 x 20000 pixels over the data of 64 x 64: compressed data
// cannot be judged by its size, so it is read; the conversion stops at the damage instead
// of first writing gigabytes (here a file size limit would fail the write).
TEST_F(AppTest, ACompressedFileClaimingFarMoreStopsAtTheDamage)
{
    JPEGRecipe j;
    j.width = 64;
    j.height = 64;
    j.sample = [](int x, int y, int c) { return unsigned(x + y + c); };
    Bytes jpeg = make_jpeg(j);
    size_t sof = 0;
    for (size_t i = 0; i + 9 < jpeg.size() && !sof; ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
            sof = i;
    ASSERT_GT(sof, 0u);
    jpeg[sof + 5] = 20000 >> 8;
    jpeg[sof + 6] = 20000 & 0xFF;
    jpeg[sof + 7] = 20000 >> 8;
    jpeg[sof + 8] = 20000 & 0xFF;
    std::string image = tmp.file("claims.jpg");
    write_file(image, jpeg);
    RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), image }, 100L << 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("inkpair: " + image + ": rows "), 0u) << r.err;
    EXPECT_NE(r.err.find("-20000 could not be read (damaged data)\n"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(tmp.file("out.tif")));
}

// A document or TIFF of several pages converts its first, as a single page, and says so once
// however often it is read (here for the TIFF and the proof).
TEST_F(AppTest, MultiPageInputsConvertPageOneAndSaySoOnce)
{
    TIFFRecipe page;
    page.width = 20;
    page.height = 10;
    page.sample = [](int x, int y, int) { return unsigned(x * 10 + y); };
    TIFFRecipe small = page;
    small.width = small.height = 5;
    write_tiff(tmp.file("three.tif"), std::vector<TIFFRecipe>{ page, small, small });
    write_tiff(tmp.file("one.tif"), page);
    write_file(tmp.file("three.pdf"), make_pdf({ { 20, 10, 1, 0, 0 }, { 5, 5, 0, 0, 1 }, { 5, 5, 0, 1, 0 } }));
    write_file(tmp.file("two.ps"), std::string("%!PS\n<< /PageSize [20 10] >> setpagedevice showpage\n"
                                               "<< /PageSize [5 5] >> setpagedevice showpage\n"));
    struct
    {
        const char *name;
        int pages;
        const char *size; // of the duotone, as tiffinfo says it
    } cases[] = {
        { "three.tif", 3, "Image Width: 20 Image Length: 10" },
        { "three.pdf", 3, "Image Width: 100 Image Length: 50" }, // 360 ppi
        { "two.ps", 2, "Image Width: 100 Image Length: 50" },
        { "one.tif", 1, "Image Width: 20 Image Length: 10" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = tmp.file(c.name), out = tmp.file("out.tif");
        RunResult r = apptest::run_inkpair(tmp, { "-o", out, "--proof", tmp.file("proof.png"), image });
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.pages > 1)
            EXPECT_EQ(r.err, "inkpair: " + image + ": " + std::to_string(c.pages) + " pages; converting page 1\n");
        else
            EXPECT_EQ(r.err, "");
        TiffInfo info = tiffinfo(out);
        EXPECT_EQ(info.directories, 1);
        EXPECT_EQ(info.size, c.size);
    }
}

// The pages of a three-page PDF and a two-page PostScript file: each of another size and
// colour, so that any page shows which it is.
struct Documents
{
    explicit Documents(const TempDir &tmp)
        : pdf(tmp.file("three.pdf")), ps(tmp.file("two.ps")), tiff(tmp.file("three.tif")),
          single(tmp.file("one.tif"))
    {
        write_file(pdf, make_pdf({ { 20, 10, 1, 0, 0 }, { 10, 30, 0, 0, 1 }, { 5, 5, 0, 1, 0 } }));
        write_file(ps, std::string("%!PS\n"
                                   "<< /PageSize [20 10] >> setpagedevice 1 0 0 setrgbcolor 0 0 20 10 rectfill showpage\n"
                                   "<< /PageSize [10 30] >> setpagedevice 0 0 1 setrgbcolor 0 0 10 30 rectfill showpage\n"));
        TIFFRecipe page;
        page.width = 20;
        page.height = 10;
        page.sample = [](int x, int y, int) { return unsigned(x * 10 + y); };
        write_tiff(tiff, std::vector<TIFFRecipe>{ page, page, page });
        write_tiff(single, page);
    }
    std::string pdf, ps, tiff, single;
};

// --page N converts that page of a document, at its size and with its pixels: the same
// duotone as of the page rendered by Ghostscript itself and converted as a TIFF. The notice
// tells the page, once however often the file is read; a PDF's title names the page. Page 1
// is what a run without --page writes, byte for byte.
TEST_F(AppTest, PageConvertsThatPageOfADocument)
{
    SavedEnv epoch("SOURCE_DATE_EPOCH");
    setenv("SOURCE_DATE_EPOCH", "1704200000", 1);
    Documents docs(tmp);
    for (const std::string &doc : { docs.pdf, docs.ps }) {
        SCOPED_TRACE(doc);
        const std::string pages = doc == docs.pdf ? "3" : "2";
        std::string out = tmp.file("out.tif"), page2 = tmp.file("page2.tif"), expected = tmp.file("expected.tif");
        RunResult r = apptest::run_inkpair(tmp, { "--page", "2", "-o", out, "--proof", tmp.file("proof.png"), doc });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "inkpair: " + doc + ": " + pages + " pages; converting page 2\n");
        ASSERT_EQ(system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiff24nc -r360 -dFirstPage=2 -dLastPage=2 "
                          "-sOutputFile='" + page2 + "' '" + doc + "'").c_str()), 0);
        ASSERT_EQ(apptest::run_inkpair(tmp, { "-o", expected, page2 }).status, 0);
        TIFFContents got = read_tiff(out), want = read_tiff(expected);
        EXPECT_EQ(got.width, 50u); // 10 x 30 points at 360 ppi
        EXPECT_EQ(got.height, 150u);
        EXPECT_EQ(got.spp, 4);
        EXPECT_TRUE(got.pixels == want.pixels);

        std::string first = tmp.file("first.tif"), plain = tmp.file("plain.tif");
        ASSERT_EQ(apptest::run_inkpair(tmp, { "--page", "1", "-o", first, doc }).status, 0);
        ASSERT_EQ(apptest::run_inkpair(tmp, { "-o", plain, doc }).status, 0);
        EXPECT_EQ(apptest::read_text(first), apptest::read_text(plain));
        EXPECT_FALSE(read_tiff(first).pixels == got.pixels);
    }
    std::string second = tmp.file("second.pdf"), first = tmp.file("first.pdf"), plain = tmp.file("plain.pdf");
    ASSERT_EQ(apptest::run_inkpair(tmp, { "--page", "2", "-o", second, docs.pdf }).status, 0);
    ASSERT_EQ(apptest::run_inkpair(tmp, { "--page", "1", "-o", first, docs.pdf }).status, 0);
    ASSERT_EQ(apptest::run_inkpair(tmp, { "-o", plain, docs.pdf }).status, 0);
    EXPECT_NE(apptest::read_text(second).find("/Title (three.pdf, page 2)"), std::string::npos);
    EXPECT_NE(apptest::read_text(plain).find("/Title (three.pdf)"), std::string::npos);
    EXPECT_EQ(apptest::read_text(first), apptest::read_text(plain));
}

// A page that is not a positive whole number, or one the one image does not have, is a bad
// option: status 2, the file and its page count named, nothing written.
TEST_F(AppTest, APageTheImageDoesNotHaveIsABadOption)
{
    Documents docs(tmp);
    const std::string out = tmp.file("out.tif");
    struct
    {
        std::string page, image, output, err;
    } cases[] = {
        { "0", docs.pdf, "-o", "inkpair: --page expects a page number, 1 or more, not '0'\n" },
        { "-2", docs.pdf, "-o", "inkpair: --page expects a page number, 1 or more, not '-2'\n" },
        { "1.5", docs.pdf, "-o", "inkpair: --page expects a page number, 1 or more, not '1.5'\n" },
        { "two", docs.pdf, "-o", "inkpair: --page expects a page number, 1 or more, not 'two'\n" },
        { "", docs.pdf, "-o", "inkpair: --page expects a page number, 1 or more, not ''\n" },
        { "99999999999", docs.pdf, "-o", "inkpair: --page expects a page number, 1 or more, not '99999999999'\n" },
        { "4", docs.pdf, "-o", "inkpair: " + docs.pdf + ": 3 pages; there is no page 4\n" },
        { "4", docs.pdf, "--proof", "inkpair: " + docs.pdf + ": 3 pages; there is no page 4\n" },
        { "3", docs.ps, "-o", "inkpair: " + docs.ps + ": 2 pages; there is no page 3\n" },
        { "2", docs.single, "-o", "inkpair: " + docs.single + ": 1 page; there is no page 2\n" },
        { "2", docs.tiff, "-o", "inkpair: " + docs.tiff + ": 3 pages; only page 1 of this file can be converted\n" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.page + " " + c.image);
        RunResult r = apptest::run_inkpair(tmp, { "--page", c.page, c.output, out, c.image });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(exists(out));
    }
}

// In a folder run an image without the page is reported and skipped like any image that
// fails; the others convert their page.
TEST_F(AppTest, AFolderRunSkipsTheImagesWithoutThePage)
{
    Documents docs(tmp);
    std::string dir = tmp.file("out");
    RunResult r = apptest::run_inkpair(tmp, { "--output-dir", dir, "--jobs", "2", "--page", "2",
                                              docs.pdf, docs.single, docs.ps });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "inkpair: " + docs.pdf + ": 3 pages; converting page 2\n"
                     "inkpair: " + docs.single + ": 1 page; there is no page 2\n"
                     "inkpair: " + docs.ps + ": 2 pages; converting page 2\n");
    EXPECT_EQ(tiffinfo(dir + "/three-duotone.tif").size, "Image Width: 50 Image Length: 150");
    EXPECT_EQ(tiffinfo(dir + "/two-duotone.tif").size, "Image Width: 50 Image Length: 150");
    EXPECT_FALSE(exists(dir + "/one-duotone.tif"));
}

// Ghostscript's repairs and a password are the document's faults, named as such; nothing is
// written.
TEST_F(AppTest, DocumentsGhostscriptCannotRenderCleanlyFailWithItsComplaint)
{
    std::string pdf = make_pdf({ { 72, 36, 1, 0, 0 }, { 36, 72, 0, 0, 1 } });
    std::string cut = tmp.file("cut short.pdf"), locked = tmp.file("locked.pdf"), plain = tmp.file("plain.pdf");
    write_file(cut, pdf.substr(0, pdf.size() * 3 / 4));
    write_file(plain, pdf);
    ASSERT_EQ(system(("qpdf --encrypt secret master 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);
    struct
    {
        std::string image, message;
    } cases[] = {
        { cut, "Ghostscript could not render " + cut + " cleanly: no startxref token found" },
        { locked, "the PDF is encrypted" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.image);
        RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), c.image });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "inkpair: " + c.image + ": " + c.message + "\n");
        EXPECT_FALSE(exists(tmp.file("out.tif")));
    }
}

// A JPEG damaged in several intervals fails with one message naming them all, the same on
// every run and with one core or many (the threads stop at different places); one whose only
// fault is data before its end marker fails too.
TEST_F(AppTest, DamagedJPEGsGiveTheSameMessageOnAnyCoreCount)
{
    JPEGRecipe j;
    j.width = 96;
    j.height = 1200;
    j.hsamp = j.vsamp = 2;
    j.restartrows = 1;
    j.quality = 95;
    j.sample = [](int x, int y, int c) { return unsigned((x * 7 + y * 13 * (c + 1)) ^ (y * y + x * c)) & 255; };
    Bytes jpeg = make_jpeg(j);
    std::vector<size_t> markers;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7)
            markers.push_back(i + 1);
    ASSERT_GT(markers.size(), 60u);
    // From the back, so that the offsets before stay right: three intervals lose their data.
    for (size_t at : { size_t(60), size_t(35), size_t(10) })
        jpeg.erase(jpeg.begin() + long(markers[at - 1] + 3), jpeg.begin() + long(markers[at] - 4));
    std::string image = tmp.file("three regions.jpg");
    write_file(image, jpeg);
    Bytes end = make_jpeg(j);
    end.insert(end.end() - 2, size_t(5), 0x5A);
    std::string stray = tmp.file("stray.jpg");
    write_file(stray, end);

    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    std::vector<std::string> messages;
    for (int cores : { 1, 2, 0 }) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, given = 0; cpu < CPU_SETSIZE && (cores == 0 || given < cores); ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++given;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
        for (int run = 0; run < 2; ++run) {
            RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), image });
            EXPECT_EQ(r.status, 1);
            messages.push_back(r.err);
        }
        RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), stray });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find("inkpair: " + stray + ": rows "), 0u) << r.err;
        EXPECT_NE(r.err.find("-1200 could not be read (damaged data)\n"), std::string::npos) << r.err;
    }
    sched_setaffinity(0, sizeof(all), &all);
    EXPECT_FALSE(exists(tmp.file("out.tif")));
    for (const std::string &m : messages)
        EXPECT_EQ(m, messages[0]);
    // The three intervals' rows of blocks (16 rows each) with the upsampling's two on either side.
    EXPECT_EQ(messages[0], "inkpair: " + image + ": rows 159-178, 559-578, 959-978 could not be read (damaged data)\n");
}

// The clipping path is what a designer keeps a TIFF for: every batch output that is a TIFF
// carries the source's image resources byte for byte, one file at a time or a folder.
TEST_F(AppTest, TheClippingPathSurvivesABatchConversion)
{
    std::vector<uint8_t> rgb(size_t(24) * 16 * 3, 200);
    apptest::write_clipped_tiff(tmp.file("cut.tif"), 24, 16, rgb);
    std::vector<uint8_t> resources = apptest::clipping_path_resources();

    RunResult one = apptest::run_inkpair(tmp, {"-o", tmp.file("one.tif"), tmp.file("cut.tif")});
    ASSERT_EQ(one.status, 0) << one.err;
    RunResult folder = apptest::run_inkpair(
        tmp, {"--output-dir", tmp.file("out"), "--compress", "lzw", tmp.file("cut.tif")});
    ASSERT_EQ(folder.status, 0) << folder.err;
    for (const std::string &written : {tmp.file("one.tif"), tmp.file("out/cut-duotone.tif")}) {
        SCOPED_TRACE(written);
        apptest::TIFFContents c = apptest::read_tiff(written);
        EXPECT_EQ(c.width, 24u);
        EXPECT_EQ(c.spp, 4);
        EXPECT_EQ(c.photoshop, resources);
    }
    // Each plate keeps it too, contone or halftoned and resampled.
    RunResult plates = apptest::run_inkpair(
        tmp, {"--plates", "--ppi", "300", "--dither", "-o", tmp.file("p.tif"), tmp.file("cut.tif")});
    ASSERT_EQ(plates.status, 0) << plates.err;
    for (const char *plate : {"p-Black.tif", "p-Ink.tif"}) {
        SCOPED_TRACE(plate);
        apptest::TIFFContents c = apptest::read_tiff(tmp.file(plate));
        EXPECT_EQ(c.width, 100u);
        EXPECT_EQ(c.spp, 1);
        EXPECT_EQ(c.photoshop, resources);
    }
}
