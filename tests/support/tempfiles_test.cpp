#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "support/pathsupport.h"
#include "support/tempfiles.h"
#include "tests/fixtures/testfixtures.h"

namespace
{

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

// What a writer does: make a temporary file, open it again by name as the TIFF and PDF
// writers do, then rename it over its target or give it up. Also a private folder with a
// file in it, as for Ghostscript.
void busy_writer(const std::string &folder, int number)
{
    for (int n = 0;; ++n) {
        std::string temp = folder + "/.tmp-" + std::to_string(number) + "-" + std::to_string(n);
        TempFileWatch watch;
        int fd = watch.CreateFile(temp.c_str(), O_WRONLY, 0600);
        if (fd < 0)
            continue;
        close(fd);
        fd = open_for_rewrite(temp.c_str(), O_WRONLY);
        if (fd >= 0) {
            if (write(fd, "pixels", 6) != 6)
                _exit(3);
            close(fd);
        }
        if (n % 2)
            rename(temp.c_str(), (folder + "/out-" + std::to_string(number)).c_str());
        else
            unlink(temp.c_str());
        watch.Release();

        std::string pattern = folder + "/private-XXXXXX";
        TempFileWatch folderwatch;
        if (folderwatch.CreateFolder(pattern)) {
            std::string inside = pattern + "/gstmp";
            {
                TempCreation making;
                if (making.Allowed())
                    close(open(inside.c_str(), O_WRONLY | O_CREAT, 0600));
            }
            unlink(inside.c_str());
            rmdir(pattern.c_str());
        }
    }
}

}

// Eight threads making and removing temporary files and folders as fast as they can; a
// signal at a random moment, or the program ending itself without waiting for them
// (tempfiles_end_now), must leave only the finished outputs.
TEST(TempFiles, SignalOrEndAmongBusyWritersLeavesNoTemporaryEntry)
{
    srand(unsigned(time(nullptr)));
    // 0: the program's own end, with status 7.
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, 0};
    for (int round = 0; round < 16; ++round) {
        int sig = signals[round % 4];
        SCOPED_TRACE(std::to_string(round) + ": " + (sig ? strsignal(sig) : "end now"));
        TempDir dir;
        int delay = rand() % 20000;
        pid_t pid = fork();
        if (pid == 0) {
            tempfiles_install_signal_handlers();
            for (int t = 0; t < 8; ++t)
                std::thread(busy_writer, dir.path(), t).detach();
            usleep(useconds_t(delay));
            if (!sig)
                tempfiles_end_now(7);
            kill(getpid(), sig);
            sleep(10);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        if (sig) {
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(sig, WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
        }
        for (const std::string &name : names_in(dir.path()))
            EXPECT_EQ(0u, name.find("out-")) << name;
    }
}
