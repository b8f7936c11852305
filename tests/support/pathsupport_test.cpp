// Path helpers: symbolic folders, output names, UTF-8 truncation, directory creation; and the
// processor check beside them in support/.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include "support/cpufeatures.h"
#include "support/pathsupport.h"
#include "tests/fixtures/testfixtures.h"

// Checks the path helpers against tables of inputs and against real files in a TempDir. Helpers
// that return a malloc'ed string are passed through take, which copies the text and frees it, so
// results compare by content; a null result turns into "<null>" and shows up as a mismatch. Tests
// that depend on HOME or XDG_CONFIG_HOME use a fixture that swaps both variables, since the
// environment belongs to the whole process.
static std::string take(char *s)
{
    std::string r = s ? s : "<null>";
    free(s);
    return r;
}

class PathSupport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *h = getenv("HOME");
        // Copied at once, because the pointer from getenv may not survive the setenv below.
        oldhome = h ? h : "";
        const char *x = getenv("XDG_CONFIG_HOME");
        // oldxdg is "" both for an unset variable and for an empty one; this flag lets TearDown
        // tell them apart.
        hadxdg = x != nullptr;
        oldxdg = x ? x : "";
        setenv("HOME", "/home/tester", 1);
        unsetenv("XDG_CONFIG_HOME");
        // Comes after the variables change, here and in TearDown, so that nothing cached under the
        // previous environment is used.
        pathsupport_reset_cache();
    }
    void TearDown() override
    {
        setenv("HOME", oldhome.c_str(), 1);
        if (hadxdg)
            setenv("XDG_CONFIG_HOME", oldxdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        pathsupport_reset_cache();
    }
    std::string oldhome, oldxdg;
    bool hadxdg = false;
};

TEST_F(PathSupport, SubstituteHomedir)
{
    // The pictures folder depends on the machine, so the expected path is built from the helper's
    // own answer.
    std::string pics = get_picturesdir();
    // What follows the symbol is joined with a slash: "$HOMEwork/a" gives "/home/tester/" plus
    // "work/a", and a bare "~" keeps the slash. $HOME_PICTURES has to be recognised before its
    // prefix $HOME, or it would end up as a folder below the home.
    struct { const char *in; std::string out; } cases[] = {
        {"$HOME/x", "/home/tester/x"},
        {"~/x", "/home/tester/x"},
        {"~", "/home/tester/"},
        {"$HOMEwork/a", "/home/tester/work/a"},
        {"$HOME_PICTURES/x.jpg", pics + "/x.jpg"},
        {"/abs/x", "/abs/x"},
        {"rel/x", "rel/x"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.out, take(substitute_homedir(c.in)));
    }
    EXPECT_EQ(nullptr, substitute_homedir(nullptr));
}

TEST_F(PathSupport, SubstituteXdgConfigHome)
{
    EXPECT_EQ("/home/tester/.config/inkpair.conf",
              take(substitute_xdgconfighome("$XDG_CONFIG_HOME/inkpair.conf")));
    // Takes effect without a cache reset, so the helper must read the variable anew on each call.
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ("/cfg/inkpair.conf", take(substitute_xdgconfighome("$XDG_CONFIG_HOME/inkpair.conf")));
    // Here "~" means the configuration folder, unlike in substitute_homedir.
    EXPECT_EQ("/cfg/inkpair.conf", take(substitute_xdgconfighome("~/inkpair.conf")));
    EXPECT_EQ("/etc/x", take(substitute_xdgconfighome("/etc/x")));
    setenv("XDG_CONFIG_HOME", "", 1); // set but empty counts as unset, not as "/"
    EXPECT_EQ("/home/tester/.config/inkpair.conf",
              take(substitute_xdgconfighome("$XDG_CONFIG_HOME/inkpair.conf")));
}

TEST(PathSupportPlain, BuildFilename)
{
    // A dot counts as the start of an extension only in the last path component, so "/pics.d/scan"
    // keeps its folder whole; "a.tar.gz" loses just ".gz". An empty extension also drops the dot.
    struct { const char *name, *suffix, *ext; const char *out; } cases[] = {
        {"/pics/photo.jpg", "-duotone", "tif", "/pics/photo-duotone.tif"},
        {"/pics.d/scan", "-duotone", "tif", "/pics.d/scan-duotone.tif"},
        {"a.tar.gz", "-duotone", "tif", "a.tar-duotone.tif"},
        {"photo.jpg", "-duotone", "", "photo-duotone"},
        {"photo.jpg", nullptr, "tif", "photo.tif"},
        {"photo", "-duotone", "tif", "photo-duotone"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.out, take(build_filename(c.name, c.suffix, c.ext)));
    }
}

TEST(PathSupportPlain, EllipsizeAndUtf8Copy)
{
    std::string fifty(50, 'x');
    EXPECT_EQ(std::string(39, 'x') + "...", take(ellipsize_string(fifty.c_str(), 42)));
    std::string fortyone(41, 'y');
    EXPECT_EQ(fortyone, take(ellipsize_string(fortyone.c_str(), 42)));
    // The limit itself is already too long: 42 characters become 39 plus the dots, while 41 pass
    // unchanged.
    std::string fortytwo(42, 'z');
    EXPECT_EQ(std::string(39, 'z') + "...", take(ellipsize_string(fortytwo.c_str(), 42)));
    // Stray continuation bytes never complete a character, so the copy runs to the end of
    // the text: it must stay inside the buffer (a profile's description is untrusted).
    std::string stray(300, '\x80');
    EXPECT_EQ(stray + "...", take(ellipsize_string(stray.c_str(), 42)));

    // Multi-byte characters count once and are never cut in half.
    char buf[32];
    // Characters of 2, 3 and 4 bytes: a limit of 3 copies 9 bytes and the terminator, and leaves
    // out the "z".
    utf8_strncpy(buf, "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80z", 3);
    EXPECT_STREQ("\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", buf);
    utf8_strncpy(buf, "ab", 5);
    EXPECT_STREQ("ab", buf);
}

TEST(PathSupportPlain, WideRoundTripAndMalformedInput)
{
    const char *text = "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80";
    wchar_t *w = utf8_to_wide(text);
    ASSERT_NE(nullptr, w);
    // The last character must be one whole code point, not the second half of a surrogate pair.
    EXPECT_EQ(wchar_t(0x1f600), w[wcslen(w) - 1]);
    EXPECT_EQ(text, take(wide_to_utf8(w)));
    free(w);
    // In turn: a byte that UTF-8 never uses, a lead byte with nothing after it, a three-byte
    // character cut after two, and an overlong form of "/".
    for (const char *bad : {"\xff", "\xc3", "a\xe2\x82", "\xc0\xaf"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(nullptr, utf8_to_wide(bad));
    }
    // Null gives an allocated empty string; a null result would read "<null>" here.
    EXPECT_EQ("", take(safe_strdup(nullptr)));
}

TEST(PathSupportPlain, CreatePathAndExistence)
{
    TempDir dir;
    std::string deep = dir.file("a/b/c");
    EXPECT_FALSE(check_file_exists(deep.c_str()));
    EXPECT_TRUE(create_path(deep.c_str()));
    EXPECT_TRUE(check_file_exists(deep.c_str()));
    // A folder that already exists counts as success.
    EXPECT_TRUE(create_path(deep.c_str()));
    EXPECT_EQ(nullptr, fopen_utf8(dir.file("missing/file").c_str(), "rb"));
}

// Written anew whatever was there: a shorter file leaves nothing of the old one behind.
TEST(PathSupportPlain, OpenForRewriteEmptiesOnlyWhatHoldsSomething)
{
    TempDir dir;
    struct Case
    {
        const char *name;
        const char *before; // null: no file yet
    } cases[] = {{"new file", nullptr}, {"empty file", ""}, {"longer file", "a much longer old text"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("target");
        // The rows share one path, and the row before has left its "new" there.
        unlink(path.c_str());
        if (c.before) {
            FILE *f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fputs(c.before, f);
            fclose(f);
        }
        // The flags ask neither to create nor to truncate, so both must come from the helper.
        // Without truncation the last row would read back as "newuch longer old text".
        int fd = open_for_rewrite(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "new", 3), 3);
        close(fd);
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char text[64] = {0};
        size_t n = fread(text, 1, sizeof(text) - 1, f);
        fclose(f);
        EXPECT_EQ(std::string(text, n), "new");
    }
    // Cleared so that ENOENT can only come from the call below.
    errno = 0;
    EXPECT_EQ(open_for_rewrite(dir.file("missing/file").c_str(), O_WRONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Outputs are compared with inputs through every spelling of one file.
TEST(PathSupportPlain, SameTargetThroughLinksAndSpellings)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("sub").c_str(), 0700));
    FILE *f = fopen(dir.file("photo.jpg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(0, link(dir.file("photo.jpg").c_str(), dir.file("hard.jpg").c_str()));
    // A relative link target counts from the folder of the link, so this one leads to photo.jpg
    // beside sub.
    ASSERT_EQ(0, symlink("../photo.jpg", dir.file("sub/soft.jpg").c_str()));
    // new.tif is never created: the link stands for an output that does not exist yet, which
    // same_target must still match by folder and name.
    ASSERT_EQ(0, symlink("new.tif", dir.file("dangling.tif").c_str()));
    // A link to itself never resolves; the comparison has to give up and answer false.
    ASSERT_EQ(0, symlink("loop", dir.file("loop").c_str()));
    struct
    {
        std::string a, b;
        bool same;
    } cases[] = {
        {dir.file("photo.jpg"), dir.file("photo.jpg"), true},
        {dir.file("photo.jpg"), dir.file("sub/../photo.jpg"), true},
        {dir.file("photo.jpg"), dir.file("hard.jpg"), true},
        {dir.file("photo.jpg"), dir.file("sub/soft.jpg"), true},
        {dir.file("photo.jpg"), dir.file("sub/photo.jpg"), false},
        {dir.file("dangling.tif"), dir.file("sub/../new.tif"), true},
        {dir.file("missing.tif"), dir.file("./missing.tif"), true},
        {dir.file("missing.tif"), dir.file("photo.jpg"), false},
        {dir.file("loop"), dir.file("photo.jpg"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(c.same, same_target(c.a.c_str(), c.b.c_str()));
    }
    EXPECT_EQ(dir.file("new.tif"), follow_links(dir.file("dangling.tif").c_str()));
    // The link's folder and its target are joined as they stand; "sub/.." is not folded away.
    EXPECT_EQ(dir.file("sub/../photo.jpg"), follow_links(dir.file("sub/soft.jpg").c_str()));
}

// The wide loops' switch decides as the compiler's own detection does.
TEST(CpuFeatures, Avx2AsTheCompilerDetectsIt)
{
#if defined(__x86_64__) || defined(__i386__)
    // The builtin returns some nonzero number for yes, so it is reduced to a bool before
    // comparing.
    EXPECT_EQ(cpu_has_avx2(), __builtin_cpu_supports("avx2") != 0);
#else
    EXPECT_FALSE(cpu_has_avx2());
#endif
}
