// Writing through a temporary file: a finished write replaces the target, a cancelled or
// failed one leaves an existing file byte for byte as it was and no temporary file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "engine/safesave.h"
#include "support/tempfiles.h"
#include "imagefiles/tiffsaver.h"
#include "imagesource/progress.h"
#include "imagesource/writefailure.h"
#include "tests/fixtures/apptest.h"

namespace
{

std::vector<unsigned char> bytes_of(const std::string &text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// A folder that can't be opened gives an empty set, just like an empty folder. The entries "." and
// ".." are left out, so tests can compare the complete contents.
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
    // Returning false asks the save to stop. With a maximum of 100, a current value of 49 goes on
    // and 50 stops.
    bool DoProgress(int current, int maximum) override { return current < maximum / 2; }
};

// A 100-row image whose rows fail from row 70 on, as a damaged file does mid-way.
TestSource *failing_image()
{
    return new TestSource(16, 100, IS_TYPE_CMYK, 4, [](int row, int, int) -> ISDataType {
        // Rows 0 to 69 deliver pixels first, so the failure can come after part of the file has
        // been written. The text is thrown as a const char pointer, the type the tests catch.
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
    // Google Test builds a new fixture object for each test, so each has a folder of its own and
    // can check the full list of names in it.
    TempDir tmp;
};

TEST_F(SafeSaveTest, FinishedWriteReplacesTheTarget)
{
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an existing file" : "new file");
        if (existed)
            cmstest::write_file(Target(), bytes_of("the user's old file"));
        else
            unlink(Target().c_str());
        // The writer gets the temporary path, not the target's. Returning true lets the temporary
        // file take the target's place.
        EXPECT_TRUE(safe_save(Target().c_str(), [](const char *temp) {
            cmstest::write_file(temp, bytes_of("new contents"));
            return true;
        }));
        EXPECT_EQ(apptest::read_text(Target()), "new contents");
        // Exactly one name may remain, which also shows that no temporary file was left beside the
        // target.
        EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"photo-duotone.tif"});
    }
}

TEST_F(SafeSaveTest, CancelledOrFailedWriteLeavesTheOldFile)
{
    struct Case {
        const char *name;
        // Two writers cancel or throw by hand, and two go through TIFFSaver, so that its own
        // cancel and error paths are seen to reach safe_save.
        SafeSaveWriter writer;
        const char *message; // null: cancelled, safe_save returns false
    } cases[] = {
        {"writer cancels after writing part", [](const char *temp) {
             cmstest::write_file(temp, bytes_of("half"));
             return false;
         }, nullptr},
        {"writer throws after writing part", [](const char *temp) -> bool {
             cmstest::write_file(temp, bytes_of("half"));
             throw "Disk full";
         }, "Disk full"},
        {"TIFF save cancelled from the progress window", [](const char *temp) {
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
        // 0640 differs from the 0644 that a usual umask gives a new file, so a target that was
        // deleted and made again would show in its mode.
        chmod(Target().c_str(), 0640);
        try {
            EXPECT_FALSE(safe_save(Target().c_str(), c.writer));
            // Reached when nothing was thrown, which is right just for the cancelled cases; a
            // swallowed exception fails here.
            EXPECT_EQ(c.message, nullptr) << "expected a throw";
        } catch (const char *err) {
            ASSERT_NE(c.message, nullptr) << err;
            EXPECT_STREQ(err, c.message);
        }
        EXPECT_EQ(apptest::read_text(Target()), "the user's old file");
        EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"photo-duotone.tif"});
        struct stat st;
        ASSERT_EQ(stat(Target().c_str(), &st), 0);
        // The mask keeps the permission bits and drops the file type that st_mode also holds.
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

    // Saving through the link must replace the file it points to. Renaming over the link's own
    // path would turn the link into a regular file and leave the old contents in the target.
    ASSERT_TRUE(safe_save(tmp.file("link.tif").c_str(), [](const char *temp) {
        cmstest::write_file(temp, bytes_of("new"));
        return true;
    }));
    struct stat st;
    // lstat looks at the link itself, while the stat below follows it to the file.
    ASSERT_EQ(lstat(tmp.file("link.tif").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(Target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(apptest::read_text(Target()), "new");

    // A private file stays private while its replacement is written.
    chmod(Target().c_str(), 0600);
    // Starts at 0, so a writer that is not called or a failed stat shows up as a mismatch with
    // 0600.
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
    ASSERT_TRUE(safe_save(tmp.file("fresh.tif").c_str(), [](const char *temp) {
        cmstest::write_file(temp, bytes_of("x"));
        return true;
    }));
    umask(mask);
    ASSERT_EQ(stat(tmp.file("fresh.tif").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SafeSaveTest, LongestLegalNameCanBeWritten)
{
    // 251 characters and ".tif" make 255, the longest name common Linux file systems take. A
    // temporary name formed by adding to the target's name would be too long.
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
    // 252 characters and ".tiff" make 257, over the limit of 255.
    std::string toolong = tmp.file(std::string(252, 'n') + ".tiff");
    const struct {
        std::string target, message;
    } cases[] = {
        {tmp.file("folder"), "Can't save " + tmp.file("folder") + ": it is not a regular file"},
        {tmp.file("missing/out.tif"), "Can't save " + tmp.file("missing/out.tif") + ": the folder " +
                                          tmp.file("missing") +
                                          " does not exist (No such file or directory)"},
        {toolong, "Can't save " + toolong +
                      ": the name is too long for the file system (File name too long)"},
        {"", "Can't save: no file name was given"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        bool called = false;
        try {
            // The check alone must give the same message as the save below, so a caller can ask
            // for it before starting long work.
            check_save_target(c.target.c_str());
            ADD_FAILURE() << "the check let it through";
        } catch (const char *err) {
            EXPECT_EQ(err, c.message);
        }
        try {
            // The assignment records the call and also returns true, so a writer that ran by
            // mistake would count as a finished write.
            safe_save(c.target.c_str(), [&](const char *) { return called = true; });
            ADD_FAILURE() << "no exception";
        } catch (const char *err) {
            EXPECT_EQ(err, c.message);
        }
        EXPECT_FALSE(called);
    }
    // "missing" must not appear either: a save doesn't create the folder of its target.
    EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"folder"});
    EXPECT_TRUE(names_in(tmp.file("folder")).empty());
}

TEST_F(SafeSaveTest, RefusedWriteNamesTheTargetAndTheSystemsReason)
{
    cmstest::write_file(Target(), bytes_of("the user's old file"));
    try {
        safe_save(Target().c_str(), [](const char *temp) -> bool {
            cmstest::write_file(temp, bytes_of("half"));
            // Unlike the plain texts thrown in the cases above, which arrive unchanged, a
            // WriteFailure carries an error number, and safe_save turns it into a message with the
            // target's name.
            throw WriteFailure(ENOSPC);
        });
        ADD_FAILURE() << "no exception";
    } catch (const char *err) {
        // The user's name, never the temporary file's.
        EXPECT_EQ(std::string(err),
                  "Can't save " + Target() + ": writing failed (No space left on device)");
    }
    EXPECT_EQ(apptest::read_text(Target()), "the user's old file");
    EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"photo-duotone.tif"});
}

// Runs the check in a child process as an unprivileged user (root may write anywhere) and
// returns its message.
std::string message_as_nobody(const std::string &target)
{
    // The child has its own copy of memory, so its message has to come back through a pipe.
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string message = "no message";
        // The group must be changed first, because after setuid the process has no right to change
        // it. A run that isn't root keeps its own user.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            message = "can't drop privileges";
        else {
            try {
                // If nothing is thrown, "no message" goes back to the parent and fails the
                // comparison there.
                safe_save(target.c_str(), [](const char *) { return true; });
            } catch (const char *err) {
                message = err;
            }
        }
        ssize_t written = write(fds[1], message.data(), message.size());
        // _exit skips exit handlers inherited from the test program and keeps the child from
        // returning into the remaining tests.
        _exit(written == ssize_t(message.size()) ? 0 : 1);
    }
    // The parent must close its own write end, or read would never report the end of the data and
    // the loop below would hang.
    close(fds[1]);
    std::string message;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
        message.append(buffer, size_t(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return message;
}

TEST_F(SafeSaveTest, FolderThatIsNotWritableIsNamedWithTheReason)
{
    ASSERT_TRUE(create_path(tmp.file("locked").c_str()));
    // The unprivileged user must be able to pass through the outer folder, or the failure would be
    // about reaching "locked" and not about writing in it.
    chmod(tmp.path().c_str(), 0755);
    chmod(tmp.file("locked").c_str(), 0555);
    std::string target = tmp.file("locked/photo-duotone.tif");
    EXPECT_EQ(message_as_nobody(target), "Can't save " + target + ": " + tmp.file("locked") +
                                             " is not writable (Permission denied)");
    EXPECT_TRUE(names_in(tmp.file("locked")).empty());
}

// A child in a mount namespace of its own with a small tmpfs at `at`: read-only, or with room
// for `bytes`. Runs the writer's save there and returns its message; "" when mounting is not
// allowed here.
std::string message_on_tmpfs(const std::string &at, const std::string &target, bool readonly,
                             const SafeSaveWriter &writer)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string message;
        // The order matters: first a namespace of its own, then private propagation so that no
        // mount reaches the rest of the system, then the tmpfs. Read-only is set by a remount
        // afterwards. The first failing step ends the chain and leaves the message empty.
        if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("none", at.c_str(), "tmpfs", 0, "size=64k") == 0 &&
            (!readonly || mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)) {
            message = "no message";
            try {
                safe_save(target.c_str(), writer);
            } catch (const char *err) {
                message = err;
            }
            // Checked in the child, since the parent doesn't see this tmpfs. The added text makes
            // the exact comparison of the message fail if a temporary file stays.
            if (!names_in(at).empty())
                message += " (files left)";
        }
        ssize_t written = write(fds[1], message.data(), message.size());
        _exit(written == ssize_t(message.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string message;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
        message.append(buffer, size_t(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return message;
}

TEST_F(SafeSaveTest, ReadOnlyAndFullFileSystemsAreNamed)
{
    std::string at = tmp.file("mnt");
    ASSERT_TRUE(create_path(at.c_str()));
    std::string target = at + "/photo-duotone.tif";
    auto tiff = [](const char *temp) {
        // 256 KiB of pixels on a 64 KiB file system.
        TIFFSaver saver(temp, TestSource::Constant(256, 256, IS_TYPE_CMYK, {1, 2, 3, 4}), false,
                        0, COMPRESSION_NONE);
        return saver.Save();
    };
    // The first run also finds out whether mounting is allowed; an empty answer skips the test.
    std::string readonly = message_on_tmpfs(at, target, true, tiff);
    if (readonly.empty())
        GTEST_SKIP() << "no mount namespaces here";
    EXPECT_EQ(readonly, "Can't save " + target + ": " + at + " is read-only (Read-only file system)");
    EXPECT_EQ(message_on_tmpfs(at, target, false, tiff),
              "Can't save " + target + ": writing failed (No space left on device)");
}

TEST_F(SafeSaveTest, SignalRemovesTheTemporaryFile)
{
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        pid_t pid = fork();
        if (pid == 0) {
            // Installed in the child, so the test program's own signal handling stays as it was.
            tempfiles_install_signal_handlers();
            safe_save(Target().c_str(), [sig](const char *temp) {
                cmstest::write_file(temp, bytes_of("half"));
                // Raised while the half-written temporary file exists, so the handler has
                // something to remove.
                raise(sig);
                return true;
            });
            // Reached if the signal didn't end the child; the normal exit then fails the
            // WIFSIGNALED check.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Ended by the signal itself, as without a handler: the shell reports 128 + signal.
        EXPECT_TRUE(WIFSIGNALED(status));
        // WTERMSIG has a meaning only for a child ended by a signal, so 0 stands in otherwise and
        // can't equal any of the three.
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, sig);
        // The target was never created, so the folder must be completely empty.
        EXPECT_TRUE(names_in(tmp.path()).empty());
    }
}
