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
// signal at a random moment must leave only the finished outputs.
TEST(TempFiles, SignalAmongBusyWritersLeavesNoTemporaryEntry)
{
    srand(unsigned(time(nullptr)));
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int round = 0; round < 12; ++round) {
        int sig = signals[round % 3];
        SCOPED_TRACE(std::to_string(round) + ": " + strsignal(sig));
        TempDir dir;
        int delay = rand() % 20000;
        pid_t pid = fork();
        if (pid == 0) {
            tempfiles_install_signal_handlers();
            for (int t = 0; t < 8; ++t)
                std::thread(busy_writer, dir.path(), t).detach();
            usleep(useconds_t(delay));
            kill(getpid(), sig);
            sleep(10);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(sig, WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        for (const std::string &name : names_in(dir.path()))
            EXPECT_EQ(0u, name.find("out-")) << name;
    }
}
