// Search paths: the folder-list text with "$HOME" forms, searching with and without
// subtrees, shortening names, listing files, and keeping the list in step with the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>
#include "support/configdb.h"
#include "support/configfile.h"
#include "support/pathsupport.h"
#include "support/searchpath.h"
#include "tests/fixtures/testfixtures.h"

namespace {

// Frees the returned C string after copying it; "<null>" lets a table row expect that nothing was
// found.
std::string take(char *s)
{
    std::string r = s ? s : "<null>";
    free(s);
    return r;
}

void touch(const std::string &path)
{
    std::ofstream out(path);
    out << "x";
}

// A failed ASSERT in a helper leaves only the helper, so the calling test goes on even though it
// is marked as failed.
void mkdirs(const std::string &path)
{
    ASSERT_TRUE(create_path(path.c_str())) << path;
}

// Null asks for the first entry, and each entry is handed back to get the one after it. An empty
// entry is a valid result, so the loop ends on null and not on an empty string.
std::vector<std::string> entries_of(SearchPathHandler &h)
{
    std::vector<std::string> out;
    SearchPathIterator it(h);
    for (const char *p = it.GetNextPath(nullptr); p; p = it.GetNextPath(p))
        out.push_back(p);
    return out;
}

// Moves HOME into the temporary folder, so that "$HOME" entries expand to a path that really
// exists and that no other test uses. The helpers' cache is reset after each change of HOME, as
// they could otherwise answer with the folder from before.
class SearchPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *h = getenv("HOME");
        // Remembers whether HOME existed at all, so that TearDown can remove it again instead of
        // leaving it empty.
        hadhome = h != nullptr;
        oldhome = h ? h : "";
        home = tmp.file("home");
        mkdirs(home);
        setenv("HOME", home.c_str(), 1);
        pathsupport_reset_cache();
    }
    void TearDown() override
    {
        if (hadhome)
            setenv("HOME", oldhome.c_str(), 1);
        else
            unsetenv("HOME");
        pathsupport_reset_cache();
    }
    TempDir tmp;
    std::string home, oldhome;
    bool hadhome = false;
};

} // namespace

TEST_F(SearchPath, AddPathSplitsAndExpandsAndGetPathsAbbreviatesHome)
{
    // An empty piece between separators is an entry of its own: "a;;b" gives three and "a;" two,
    // yet an empty text gives none. The first row shows that GetPaths does not keep the spelling
    // that was typed, since "~/b" comes back as "$HOME/b".
    struct {
        const char *text;
        std::vector<std::string> entries;
        std::string paths;  // GetPaths afterwards, "@" standing for the home directory
        std::vector<std::string> reread;  // entries from reading paths back, when they differ
    } cases[] = {
        {"$HOME/icc;~/b;/abs;$HOME;rel", {"@/icc", "@/b", "/abs", "@/", "rel"},
         "$HOME/icc;$HOME/b;/abs;$HOME/;rel", {}},
        // "$HOME" alone expands with a trailing separator: the same folder.
        {"@", {"@"}, "$HOME", {"@/"}},
        {"a;", {"a", ""}, "a;", {}},
        {"a;;b", {"a", "", "b"}, "a;;b", {}},
        {"", {}, "", {}},
        // A sibling whose name merely begins with the home directory's text stays as it is.
        {"@2/icc", {"@2/icc"}, "@2/icc", {}},
    };
    auto subst = [&](std::string s) {
        // The search starts again from the beginning after each replacement, so the home path
        // itself must not contain an "@".
        for (size_t at; (at = s.find('@')) != std::string::npos;)
            s.replace(at, 1, home);
        return s;
    };
    auto substall = [&](const std::vector<std::string> &v) {
        std::vector<std::string> out;
        for (auto &e : v)
            out.push_back(subst(e));
        return out;
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        SearchPathHandler h;
        h.AddPath(subst(c.text).c_str());
        EXPECT_EQ(substall(c.entries), entries_of(h));
        EXPECT_EQ(subst(c.paths), take(h.GetPaths()));

        // Reading the shortened text into a fresh handler shows that a list that was saved and
        // loaded again names the same folders.
        SearchPathHandler again;
        again.AddPath(subst(c.paths).c_str());
        EXPECT_EQ(substall(c.reread.empty() ? c.entries : c.reread), entries_of(again));
    }
}

TEST_F(SearchPath, CopiesAndAssignmentKeepTheFolders)
{
    SearchPathHandler h;
    h.AddPath("$HOME/a;/b");
    SearchPathHandler copy(h);
    EXPECT_EQ(entries_of(h), entries_of(copy));
    SearchPathHandler other;
    other.AddPath("/zzz");
    other = h;
    EXPECT_EQ(entries_of(h), entries_of(other));
    // Assigning a handler to itself must not empty its list before it is copied.
    h = h;
    EXPECT_EQ((std::vector<std::string>{home + "/a", "/b"}), entries_of(h));
}

TEST_F(SearchPath, RemovePathTakesTheLastMatchInEitherForm)
{
    SearchPathHandler h;
    h.AddPath("$HOME/icc;/x;$HOME/icc");
    // The folder is in the list twice. Taking the last one leaves icc before /x, while taking the
    // first would leave them the other way round.
    h.RemovePath("$HOME/icc");
    EXPECT_EQ((std::vector<std::string>{home + "/icc", "/x"}), entries_of(h));
    // The full path matches an entry that was added as "$HOME/icc".
    h.RemovePath((home + "/icc").c_str());
    h.RemovePath("/not/there");
    EXPECT_EQ(std::vector<std::string>{"/x"}, entries_of(h));
    h.ClearPaths();
    EXPECT_TRUE(entries_of(h).empty());
}

TEST_F(SearchPath, SearchWithAndWithoutSubtrees)
{
    // deep.icc lies far down in the first folder and at the top of the second, so the result shows
    // whether subtrees were searched and which folder came first.
    std::string first = tmp.file("first"), second = tmp.file("second");
    mkdirs(first + "/sub/deep");
    mkdirs(second);
    touch(first + "/top.icc");
    touch(first + "/sub/deep/deep.icc");
    touch(second + "/deep.icc");
    touch(second + "/second.icc");
    std::string outside = tmp.file("outside.icc");
    touch(outside);

    SearchPathHandler h;
    h.AddPath((first + ";" + second).c_str());
    // A name may carry folders of its own: "sub/deep/deep.icc" is found without a recursive
    // search, because it is joined to the first folder as it stands.
    struct { const char *name; bool recursive; std::string expected; } cases[] = {
        {"top.icc", false, first + "/top.icc"},
        {"deep.icc", false, second + "/deep.icc"},
        {"deep.icc", true, first + "/sub/deep/deep.icc"},   // the first folder's tree wins
        {"second.icc", true, second + "/second.icc"},
        {"sub/deep/deep.icc", false, first + "/sub/deep/deep.icc"},
        {"missing.icc", true, "<null>"},
        {outside.c_str(), false, outside},                   // the name itself exists
        {"", true, "<null>"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.recursive ? " recursive" : ""));
        EXPECT_EQ(c.expected, take(h.Search(c.name, c.recursive)));
    }
    // Without any folders even the full name of an existing file gives null, although the same
    // name was found above.
    SearchPathHandler none;
    EXPECT_EQ("<null>", take(none.Search(outside.c_str(), true)));
}

TEST_F(SearchPath, EmptyEntryDoesNotSearchTheFileSystemRoot)
{
    SearchPathHandler h;
    // This text makes two empty entries. Joining an empty folder, a slash and "tmp" would give
    // /tmp and find it.
    h.AddPath(";");
    EXPECT_EQ("<null>", take(h.Search("tmp", true)));
    // An empty folder must not count as the start of each absolute path either, or this name would
    // shrink to x.icc.
    EXPECT_EQ("/tmp/x.icc", take(h.MakeRelative("/tmp/x.icc")));
}

TEST_F(SearchPath, MakeRelativeGivesTheShortestNameThatFindsTheSameFile)
{
    std::string icc = tmp.file("icc");
    mkdirs(icc + "/vendor/sub");
    mkdirs(tmp.file("icc2"));
    mkdirs(tmp.file("other/deeper"));
    mkdirs(tmp.file("second"));
    touch(icc + "/press.icc");
    touch(icc + "/vendor/sub/press.icc");
    touch(icc + "/vendor/sub/only.icc");
    touch(tmp.file("other/deeper/x.icc"));
    touch(tmp.file("second/x.icc"));
    touch(tmp.file("icc2/press.icc"));
    SearchPathHandler h;
    // The order decides the results: other is searched before second, so a plain "x.icc" leads to
    // other/deeper/x.icc.
    h.AddPath((tmp.file("other") + ";" + icc + ";" + tmp.file("second")).c_str());
    // The third row traces as follows: "press.icc" finds icc/press.icc, which is the wrong file,
    // so one more folder is kept. "sub/press.icc" is then found below icc/vendor, and "vendor" is
    // not needed.
    struct { std::string name, expected; } cases[] = {
        {icc + "/press.icc", "press.icc"},
        {icc + "/vendor/sub/only.icc", "only.icc"},
        // "press.icc" finds the one above it: the name keeps the folders that tell it apart.
        {icc + "/vendor/sub/press.icc", "sub/press.icc"},
        {tmp.file("other/deeper/x.icc"), "x.icc"},
        // The first folder's x.icc shadows this one, and no shorter form reaches it.
        {tmp.file("second/x.icc"), tmp.file("second/x.icc")},
        {tmp.file("icc2/press.icc"), tmp.file("icc2/press.icc")},  // a sibling is no folder
        {icc + "/missing.icc", icc + "/missing.icc"},              // nothing to find again
        {"/elsewhere/press.icc", "/elsewhere/press.icc"},
        {icc, icc},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string relative = take(h.MakeRelative(c.name.c_str()));
        EXPECT_EQ(c.expected, relative);
        // Whatever is stored leads back to the file chosen.
        if (check_file_exists(c.name.c_str()) && c.name != icc) {
            // The search has to be recursive, because a shortened name such as "only.icc" leaves
            // out the subfolders that lead to its file.
            EXPECT_EQ(c.name, take(h.Search(relative.c_str(), true)));
        }
    }

    SearchPathHandler none;
    EXPECT_EQ("/a/b.icc", take(none.MakeRelative("/a/b.icc")));
    EXPECT_EQ(nullptr, none.MakeRelative(nullptr));
}

TEST_F(SearchPath, IteratorListsEveryFileOnce)
{
    std::string a = tmp.file("a"), b = tmp.file("b");
    mkdirs(a + "/sub/inner");
    mkdirs(b);
    touch(a + "/root.icc");
    touch(a + "/sub/mid.icc");
    touch(a + "/sub/inner/inner.icc");
    touch(b + "/b.icm");
    SearchPathHandler h;
    // The missing folder in the middle must neither end the listing nor add a name.
    h.AddPath((a + ";" + tmp.file("missing") + ";" + b).c_str());
    SearchPathIterator it(h);
    std::vector<std::string> names;
    // The names come without their folders. Passing the last one back moves on, and null starts
    // from the beginning.
    for (const char *n = it.GetNextFilename(nullptr); n; n = it.GetNextFilename(n))
        names.push_back(n);
    // A multiset, so that a file listed twice would not go unnoticed.
    std::multiset<std::string> all(names.begin(), names.end());
    EXPECT_EQ((std::multiset<std::string>{"root.icc", "mid.icc", "inner.icc", "b.icm"}), all);
    ASSERT_EQ(4u, names.size());
    // A subdirectory's files come before its own subdirectories' and before the files of
    // the folder above it; the folders follow each other in order.
    EXPECT_EQ((std::vector<std::string>{"mid.icc", "inner.icc", "root.icc", "b.icm"}), names);
    // Starting again gives the same sequence.
    EXPECT_STREQ("mid.icc", it.GetNextFilename(nullptr));
}

TEST_F(SearchPath, EmptyPathListsNothing)
{
    SearchPathHandler h;
    SearchPathIterator it(h);
    EXPECT_EQ(nullptr, it.GetNextFilename(nullptr));
    EXPECT_EQ(nullptr, it.GetNextPath(nullptr));
}

namespace {

// Counts the calls the section handler makes through the virtual slots.
class CountingPath : public SearchPathHandler
{
public:
    // Counts the call and then passes it on, so the list really changes and the test can check
    // both. This works only as long as the handler calls the function through the base class's
    // virtual slot.
    void SetPaths(const char *paths) override
    {
        ++sets;
        SearchPathHandler::SetPaths(paths);
    }
    char *GetPaths() override
    {
        ++gets;
        return SearchPathHandler::GetPaths();
    }
    int sets = 0, gets = 0;
};

// The entry with the null name ends the table. The default for Other is 3, so the 4 found after
// parsing must have come from the file.
const ConfigOptionTemplate pathoptions[] = {
    {"ProfilePath", CONFIG_STRING, "/default", 0, 0.0},
    {"Other", CONFIG_INTEGER, nullptr, 3, 0.0},
    {nullptr, CONFIG_NULL, nullptr, 0, 0.0},
};

} // namespace

TEST_F(SearchPath, SectionHandlerKeepsThePathInStepWithTheOption)
{
    std::string file = tmp.file("inkpair.conf");
    {
        std::ofstream out(file);
        out << "[Colour Management]\nProfilePath=$HOME/a;/b\nOther=4\n";
    }
    ConfigFile config;
    ConfigDB db(pathoptions);
    CountingPath path;
    // This entry must be gone after parsing: the option replaces the list and does not add to it.
    path.AddPath("/before");
    // The test keeps no pointer to this object; it does its work when config parses and saves the
    // section.
    new SearchPathHandlerDBHandler(&config, "[Colour Management]", &db, &path, "ProfilePath");
    ASSERT_TRUE(config.ParseConfigFile(file.c_str()));
    // The section holds two options, but only ProfilePath may set the list.
    EXPECT_EQ(1, path.sets);
    EXPECT_EQ((std::vector<std::string>{home + "/a", "/b"}), entries_of(path));
    EXPECT_EQ(4, db.GetInt("Other"));

    // These changes go to the path object alone and not to db, so saving has to fetch the current
    // list through GetPaths or the file would keep /b.
    path.RemovePath("/b");
    path.AddPath("/c");
    ASSERT_TRUE(config.SaveConfigFile(file.c_str()));
    EXPECT_EQ(1, path.gets);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The folder is written as "$HOME/a" although the list holds its full path, and the option
    // that has nothing to do with the path keeps its value.
    EXPECT_EQ("\n[Colour Management]\nProfilePath=$HOME/a;/c\nOther=4\n", text);
}
