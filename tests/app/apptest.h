// Fixture for the application tests: a private home and configuration folder whose
// inkpair.conf points the profile folders at copies of the ghostscript profiles, helpers to
// write and read small TIFF files, and a runner for the program as a separate process.
#ifndef INKPAIR_APPTEST_H
#define INKPAIR_APPTEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <string>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>
#include "support/pathsupport.h"
#include "tests/cms/cmstesthelpers.h"
#include "tests/fixtures/testfixtures.h"

// Sets up a test's surroundings through environment variables and files on disk, then judges the
// program by its exit status, captured text and written images. The child process inherits the
// environment at fork, so the fixture's setup has to come before a run. A guard object takes a
// variable's old value when constructed and puts it back when destroyed, which keeps one test's
// folders out of the next. Images are written and read back with libtiff directly, independently
// of the program being run.
class SavedVariable
{
public:
    explicit SavedVariable(const char *n) : name(n)
    {
        const char *v = getenv(n);
        // Kept apart from value because an unset variable and one set to the empty string both
        // give "", yet the first has to be unset again and the second set.
        had = v != nullptr;
        value = v ? v : "";
    }
    ~SavedVariable()
    {
        if (had)
            setenv(name.c_str(), value.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
private:
    std::string name, value;
    bool had;
};

class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("HOME", tmp.file("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
        setenv("XDG_CACHE_HOME", tmp.file("cache").c_str(), 1);
        unsetenv("DISPLAY");
        // Comes after the setenv calls, so that a path looked up from here on is worked out from
        // the private folders.
        pathsupport_reset_cache();
        ASSERT_TRUE(create_path(tmp.file("home").c_str()));
        ASSERT_TRUE(create_path(tmp.file("config").c_str()));
        profiles = tmp.file("profiles");
        // press.icc lies one folder below the ProfilePath entry, while the configuration names it
        // without a folder, so finding it takes a search of the subtree.
        ASSERT_TRUE(create_path((profiles + "/press").c_str()));
        cmstest::write_file(PressProfile(),
                            cmstest::read_file(cmstest::gs_profile("default_cmyk.icc")));
        cmstest::write_file(profiles + "/other_cmyk.icc",
                            cmstest::read_file(cmstest::gs_profile("ps_cmyk.icc")));
        cmstest::write_file(profiles + "/wide_rgb.icc",
                            cmstest::read_file(cmstest::gs_profile("a98.icc")));
        WriteConfig("");
    }
    void TearDown() override { pathsupport_reset_cache(); }

    std::string PressProfile() const { return profiles + "/press/press.icc"; }
    std::string ConfigFileName() const { return tmp.file("config") + "/inkpair.conf"; }

    // The profile folders and the press profile of the fixture, then extra "key=value" lines
    // of the colour-management section (later lines win).
    void WriteConfig(const std::string &extra)
    {
        // The text is built anew on each call: extra lines from an earlier call are not carried
        // over, so pass all of them together.
        std::string text = "[Colour Management]\nProfilePath=" + profiles +
                           "\nDefaultCMYKProfile=press.icc\n" + extra;
        cmstest::write_file(ConfigFileName(), std::vector<unsigned char>(text.begin(), text.end()));
    }

    // Initialised before SetUp runs, so these hold the values from outside the test. Being
    // declared before tmp, they are destroyed after it.
    SavedVariable home{"HOME"}, config{"XDG_CONFIG_HOME"}, cache{"XDG_CACHE_HOME"},
        display{"DISPLAY"};
    TempDir tmp;
    std::string profiles;
};

namespace apptest
{

// An 8-bit RGB TIFF without a profile, rows of w pixels.
inline void write_rgb_tiff(const std::string &path, int w, int h, const std::vector<uint8_t> &rgb)
{
    TIFF *t = TIFFOpen(path.c_str(), "w");
    // A fatal assertion returns from this helper only; the calling test runs on.
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    // rgb must hold w * h * 3 bytes: a 2 x 2 image needs 12, and its row 1 starts at byte 6.
    for (int y = 0; y < h; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t *>(&rgb[size_t(y) * w * 3]), uint32_t(y), 0);
    TIFFClose(t);
}

struct TIFFContents
{
    uint32_t width = 0, height = 0;
    uint16_t spp = 0, bps = 0, photometric = 0, inkset = 0, compression = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> icc;
};

// A file that cannot be opened gives zero sizes and empty vectors, not a test failure here.
inline TIFFContents read_tiff(const std::string &path)
{
    TIFFContents c;
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return c;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &c.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &c.height);
    // The defaulted getter fills in the TIFF default when the tag is absent, such as 1 sample per
    // pixel; a plain get leaves the 0 set above.
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &c.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &c.bps);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &c.photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &c.inkset);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &c.compression);
    uint32_t count = 0;
    void *data = nullptr;
    // The profile bytes belong to the TIFF handle, so they are copied before TIFFClose frees them.
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &count, &data) && data)
        c.icc.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + count);
    tmsize_t line = TIFFScanlineSize(t);
    c.pixels.resize(size_t(line) * c.height);
    for (uint32_t y = 0; y < c.height; ++y)
        TIFFReadScanline(t, &c.pixels[size_t(line) * y], y, 0);
    TIFFClose(t);
    return c;
}

inline std::string read_text(const std::string &path)
{
    std::vector<unsigned char> bytes = cmstest::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

inline std::string inkpair_program()
{
    return std::string(INKPAIR_BINARY_DIR) + "/inkpair";
}

struct RunResult
{
    // Stays -1 unless the program exits by itself, so death by a signal is told apart from every
    // exit code.
    int status = -1;
    std::string out, err;
};

// Runs the program with the fixture's environment (no display); stdout and stderr are files.
// A file size limit (bytes) makes writes beyond it fail, as on a full disk.
inline RunResult run_inkpair(const TempDir &tmp, const std::vector<std::string> &args,
                             long filelimit = 0)
{
    RunResult r;
    std::string outname = tmp.file("stdout.txt"), errname = tmp.file("stderr.txt");
    std::string program = inkpair_program();
    // Holds pointers into program and args, which both outlive the execv; the list must end with a
    // null pointer.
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
        if (filelimit > 0) {
            // The default action of SIGXFSZ would kill the program. An ignored signal stays
            // ignored across execv, so a write past the limit fails with an error the program can
            // report.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {rlim_t(filelimit), rlim_t(filelimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; _exit skips the exit handlers and stdio buffers copied from
        // the test process.
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = read_text(outname);
    r.err = read_text(errname);
    return r;
}

}

#endif
