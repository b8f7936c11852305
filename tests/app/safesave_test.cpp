// Writing through a temporary file: a finished write replaces the target, a cancelled or
// failed one leaves an existing file byte for byte as it was and no temporary file behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "app/safesave.h"
#include "imagefiles/tiffsaver.h"
#include "imagesource/progress.h"
#include "tests/app/apptest.h"

namespace
{

std::vector<unsigned char> bytes_of(const std::string &text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Hidden entries count too, so a leftover temporary file shows up even if its name starts with a
// dot. A folder that can't be opened gives an empty set, and the set's ordering makes comparisons
// independent of the order readdir returns.
std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Stops the save when half of the rows are through, as the progress window's cancel button.
class CancelHalfway : public Progress
{
public:
    // Returning false asks the save to stop. The division is an integer one: with a maximum of 100
    // the answer is true up to 49 and false from 50 on.
    bool DoProgress(int current, int maximum) override { return current < maximum / 2; }
};

// A 100-row image whose rows fail from row 70 on, as a damaged file does mid-way.
TestSource *failing_image()
{
    // The caller takes ownership by wrapping the pointer in a RefCountPointer. The literal is
    // thrown as a const char *, the type the test's catch clause expects.
    return new TestSource(16, 100, IS_TYPE_CMYK, 4, [](int row, int, int) -> ISDataType {
        if (row >= 70)
            throw "Read from position 4096 failed";
        return 30000;
    });
}

}

class SafeSaveTest : public ::testing::Test
{
protected:
    std::string Target() const { return tmp.file("photo-duotone.tif"); }
    TempDir tmp;
};

TEST_F(SafeSaveTest, FinishedWriteReplacesTheTarget)
{
    // Both rounds use the same folder. The first unlinks a target that may not exist, which does
    // no harm, and the second starts from known old contents.
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an existing file" : "new file");
        if (existed)
            cmstest::write_file(Target(), bytes_of("the user's old file"));
        else
            unlink(Target().c_str());
        EXPECT_TRUE(safe_save(Target().c_str(), [](const char *temp) {
            cmstest::write_file(temp, bytes_of("new contents"));
            return true;
        }));
        EXPECT_EQ(apptest::read_text(Target()), "new contents");
        // Comparing the whole listing, not just the target, is what shows that the temporary file
        // is gone.
        EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"photo-duotone.tif"});
    }
}

TEST_F(SafeSaveTest, CancelledOrFailedWriteLeavesTheOldFile)
{
    // The message also selects the expected outcome: with null, safe_save must return false, and
    // with a text it must throw exactly that text.
    struct Case {
        const char *name;
        SafeSaveWriter writer;
        const char *message; // null: cancelled, safe_save returns false
    } cases[] = {
        {"writer cancels after writing part", [](const char *temp) {
             cmstest::write_file(temp, bytes_of("half"));
             return false;
         }, nullptr},
        {"writer throws after writing part", [](const char *temp) -> bool {
             // The lambda spells out its bool result because it has no return statement, so the
             // deduced type would be void.
             cmstest::write_file(temp, bytes_of("half"));
             throw "Disk full";
         }, "Disk full"},
        {"TIFF save cancelled from the progress window", [](const char *temp) {
             // Declared before the saver, so it is destroyed after it: the saver is given only its
             // address.
             CancelHalfway cancel;
             RefCountPointer<ImageSource> image(TestSource::Constant(16, 100, IS_TYPE_CMYK, {1, 2, 3, 4}));
             TIFFSaver saver(temp, image, false, 0, COMPRESSION_NONE);
             saver.SetProgress(&cancel);
             return saver.Save();
         }, nullptr},
        {"TIFF save whose image fails mid-way", [](const char *temp) {
             TIFFSaver saver(temp, RefCountPointer<ImageSource>(failing_image()), false, 0, COMPRESSION_NONE);
             return saver.Save();
         }, "Read from position 4096 failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cmstest::write_file(Target(), bytes_of("the user's old file"));
        // 0640 is neither the usual 0644 of a new file nor the 0600 of a private one, so a
        // replaced file or a reset mode would show up below.
        chmod(Target().c_str(), 0640);
        try {
            EXPECT_FALSE(safe_save(Target().c_str(), c.writer));
            // Reached only when safe_save returned normally, so a case that carries a message
            // fails here instead of passing unnoticed.
            EXPECT_EQ(c.message, nullptr) << "expected a throw";
        } catch (const char *err) {
            ASSERT_NE(c.message, nullptr) << err;
            EXPECT_STREQ(err, c.message);
        }
        EXPECT_EQ(apptest::read_text(Target()), "the user's old file");
        EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"photo-duotone.tif"});
        struct stat st;
        ASSERT_EQ(stat(Target().c_str(), &st), 0);
        // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }

    // Without an old file, nothing at all is left behind.
    unlink(Target().c_str());
    EXPECT_FALSE(safe_save(Target().c_str(), [](const char *) { return false; }));
    EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST_F(SafeSaveTest, ReplacingKeepsPermissionsAndLinks)
{
    cmstest::write_file(Target(), bytes_of("old"));
    chmod(Target().c_str(), 0604);
    ASSERT_EQ(symlink(Target().c_str(), tmp.file("link.tif").c_str()), 0);

    // The save goes to the link's name. Afterwards lstat looks at the link itself, which must
    // still be a link, while stat follows it to the file that must hold the new contents and the
    // old mode.
    ASSERT_TRUE(safe_save(tmp.file("link.tif").c_str(), [](const char *temp) {
        cmstest::write_file(temp, bytes_of("new"));
        return true;
    }));
    struct stat st;
    ASSERT_EQ(lstat(tmp.file("link.tif").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(Target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(apptest::read_text(Target()), "new");

    // A private file stays private while its replacement is written.
    chmod(Target().c_str(), 0600);
    // Starts at 0 so that a stat that fails inside the writer can't pass for the expected 0600.
    mode_t during = 0;
    ASSERT_TRUE(safe_save(Target().c_str(), [&](const char *temp) {
        cmstest::write_file(temp, bytes_of("newer"));
        struct stat t;
        if (stat(temp, &t) == 0)
            during = t.st_mode & 07777;
        return true;
    }));
    EXPECT_EQ(during, 0600u);

    // A new file gets the permissions the umask allows, not those of a private temporary file.
    mode_t mask = umask(022);
    // With a umask of 022, the usual 0666 for new files becomes 0644.
    ASSERT_TRUE(safe_save(tmp.file("fresh.tif").c_str(), [](const char *temp) {
        cmstest::write_file(temp, bytes_of("x"));
        return true;
    }));
    // The umask belongs to the whole process, so the previous one is put back for the tests that
    // follow.
    umask(mask);
    ASSERT_EQ(stat(tmp.file("fresh.tif").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SafeSaveTest, LongestLegalNameCanBeWritten)
{
    // 251 characters plus ".tif" make 255, the usual limit for one file name on Linux. A temporary
    // name made by lengthening the target's would exceed it.
    std::string target = tmp.file(std::string(251, 'n') + ".tif");
    ASSERT_TRUE(safe_save(target.c_str(), [](const char *temp) {
        cmstest::write_file(temp, bytes_of("new"));
        return true;
    }));
    EXPECT_EQ(apptest::read_text(target), "new");
    EXPECT_EQ(names_in(tmp.path()).size(), 1u);
}

TEST_F(SafeSaveTest, UnwritableTargetsFailBeforeWriting)
{
    ASSERT_TRUE(create_path(tmp.file("folder").c_str()));
    // An existing folder, a file in a folder that doesn't exist, and an empty name.
    const std::string cases[] = {tmp.file("folder"), tmp.file("missing/out.tif"), ""};
    for (const std::string &target : cases) {
        SCOPED_TRACE(target);
        bool called = false;
        try {
            // The assignment is also the return value, so a writer that did run would report
            // success and leave its trace in called.
            safe_save(target.c_str(), [&](const char *) { return called = true; });
            ADD_FAILURE() << "no exception";
        } catch (const char *err) {
            EXPECT_STREQ(err, "Can't open file");
        }
        EXPECT_FALSE(called);
    }
    EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"folder"});
    EXPECT_TRUE(names_in(tmp.file("folder")).empty());
}
