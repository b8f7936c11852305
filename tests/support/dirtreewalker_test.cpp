// The directory-tree walker on real temporary trees: walk order, files of one directory,
// unreadable roots and links that point back up the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "support/dirtreewalker.h"
#include "tests/fixtures/testfixtures.h"

namespace {

// The file gets one byte. Its folder must exist already, since a failed open is not reported.
void touch(const std::string &path)
{
    std::ofstream out(path);
    out << "x";
}

// The subdirectories of dir in the order the system lists them.
std::vector<std::string> listed_subdirs(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *de = readdir(d)) {
        std::string n = de->d_name;
        struct stat st;
        // stat follows links, so a link to a directory would be listed as well.
        if (n != "." && n != ".." && stat((dir + "/" + n).c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode))
            names.push_back(n);
    }
    closedir(d);
    return names;
}

// Copies each path as it arrives and checks that an iterator that has finished still gives null
// when asked once more.
std::vector<std::string> walk(const std::string &root)
{
    std::vector<std::string> out;
    DirTreeIterator it(root.c_str());
    while (const char *p = it.Next())
        out.push_back(p);
    EXPECT_EQ(nullptr, it.Next());
    return out;
}

} // namespace

TEST(DirTreeIterator, GivesDirectoriesInPreOrderAndTheRootLast)
{
    TempDir tmp;
    std::string root = tmp.path();
    mkdir((root + "/a").c_str(), 0755);
    mkdir((root + "/a/b").c_str(), 0755);
    mkdir((root + "/c").c_str(), 0755);
    touch(root + "/a/file.icc");
    touch(root + "/top.icc");

    // The order of a and c depends on the file system, so the expected list is built from the same
    // kind of listing instead of being fixed. If a comes first, the walk is a, a/b, c and then the
    // root; the two files never appear in it.
    std::vector<std::string> expected;
    for (const std::string &sub : listed_subdirs(root)) {
        expected.push_back(root + "/" + sub);
        if (sub == "a")
            expected.push_back(root + "/a/b");
    }
    expected.push_back(root);
    EXPECT_EQ(expected, walk(root));
}

TEST(DirTreeIterator, RootWithoutSubdirectoriesOrUnreadable)
{
    TempDir tmp;
    touch(tmp.file("only.icc"));
    EXPECT_EQ(std::vector<std::string>{tmp.path()}, walk(tmp.path()));
    std::string missing = tmp.file("missing");
    // A root that cannot be read is still given once, as if it were an empty directory.
    EXPECT_EQ(std::vector<std::string>{missing}, walk(missing));

    // Used directly, the walker has neither a file nor a directory to give for the same missing
    // root.
    DirTreeWalker gone(missing.c_str());
    EXPECT_EQ(nullptr, gone.NextFile());
    EXPECT_EQ(nullptr, gone.NextDirectory());
}

TEST(DirTreeWalker, LeafGivesItsFilesThenItselfThenItsParent)
{
    TempDir tmp;
    std::string leaf = tmp.file("leaf");
    mkdir(leaf.c_str(), 0755);
    touch(leaf + "/one.icc");
    touch(leaf + "/two.icm");
    DirTreeWalker parent(tmp.path().c_str());
    DirTreeWalker *walker = parent.NextDirectory();
    ASSERT_NE(nullptr, walker);
    EXPECT_EQ(leaf, walker->GetPath());
    EXPECT_EQ(&parent, walker->GetParent());

    // A set, because the order in which a directory lists its files is not fixed.
    std::set<std::string> files;
    while (const char *f = walker->NextFile())
        files.insert(f);
    EXPECT_EQ((std::set<std::string>{leaf + "/one.icc", leaf + "/two.icm"}), files);
    EXPECT_EQ(nullptr, walker->NextFile());

    // A directory with no subdirectories left first gives itself, and GetChild then names the same
    // walker. Only the next call steps up to the parent.
    EXPECT_EQ(walker, walker->NextDirectory());
    EXPECT_EQ(walker, walker->GetChild());
    EXPECT_EQ(&parent, walker->NextDirectory());
    // The parent, finished with its only subdirectory, steps back to its own parent: none.
    EXPECT_EQ(nullptr, parent.NextDirectory());
}

TEST(DirTreeIterator, LinkBackUpTheTreeIsNotFollowed)
{
    TempDir tmp;
    std::string root = tmp.path();
    mkdir((root + "/a").c_str(), 0755);
    // One link is absolute and one relative, and both reach the root that the walk came from.
    // Following either would lead through a again and again, so neither may show up in the result,
    // not even as an entry of its own.
    ASSERT_EQ(0, symlink(root.c_str(), (root + "/a/loop").c_str()));
    ASSERT_EQ(0, symlink("..", (root + "/a/up").c_str()));
    EXPECT_EQ((std::vector<std::string>{root + "/a", root}), walk(root));
}

TEST(DirTreeIterator, LinkToAnotherTreeIsFollowed)
{
    TempDir tmp, other;
    mkdir(other.file("inner").c_str(), 0755);
    // The target lies outside the walked tree, so entering it repeats nothing. What is found there
    // is named through the link, as linked/inner, and not by the place where it really lives.
    ASSERT_EQ(0, symlink(other.path().c_str(), tmp.file("linked").c_str()));
    EXPECT_EQ((std::vector<std::string>{tmp.file("linked"), tmp.file("linked/inner"), tmp.path()}),
              walk(tmp.path()));
}
