// Ghostscript rasteriser. gs is started directly with an argument vector (no shell, so any
// file name passes unchanged) in SAFER mode, since documents come from anywhere; its chatter
// goes to the diagnostic log, and a run that never ends is stopped.
#include "imagefiles/imagesource_gs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "imagefiles/imagesource_tiff.h"
#include "support/abortrequest.h"
#include "support/debug.h"

extern char **environ;

namespace {

const int GS_MAX_RESOLUTION = 2400;
// A PostScript program can loop for ever; a page that takes longer than this is abandoned.
const int GS_TIMEOUT_SECONDS = 300;

double now_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void log_output(const std::string &text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            Debug[3] << "gs: " << text.substr(start, end - start) << std::endl;
        start = end + 1;
    }
}

// Runs gs with args; true when it ended by itself with status 0.
bool run_program(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        Debug[1] << "Can't start " << argv[0] << ": " << strerror(rc) << std::endl;
        return false;
    }

    std::string output;
    double deadline = now_seconds() + GS_TIMEOUT_SECONDS;
    bool timedout = false, aborted = false;
    for (;;) {
        double left = deadline - now_seconds();
        if (left <= 0) {
            timedout = true;
            break;
        }
        // The page is no longer wanted (a newer preview, a new image, the window closing).
        if (abort_requested()) {
            aborted = true;
            break;
        }
        struct pollfd p = { pipefd[0], POLLIN, 0 };
        // Short waits, so that a request to stop is seen soon.
        int ready = poll(&p, 1, std::min(int(left * 1000) + 1, 50));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        char buf[4096];
        ssize_t n = read(pipefd[0], buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the program closed its output: it has ended or is ending
        if (output.size() < 65536)
            output.append(buf, size_t(n));
    }
    close(pipefd[0]);
    if (timedout) {
        Debug[1] << "Ghostscript took longer than " << GS_TIMEOUT_SECONDS << " seconds; stopped"
                 << std::endl;
        kill(pid, SIGKILL);
    }
    if (aborted) {
        Debug[3] << "Ghostscript stopped on request" << std::endl;
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    log_output(output);
    return !timedout && !aborted && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ghostscript expands %d in output names; a literal % must be doubled.
std::string escape_percent(const char *name)
{
    std::string s;
    for (const char *p = name; *p; ++p) {
        s += *p;
        if (*p == '%')
            s += '%';
    }
    return s;
}

} // namespace

ImageSource_GS::ImageSource_GS(const char *filename, int resolution)
    : ImageSource(), tempname(nullptr), tiff(nullptr)
{
    if (!filename || !*filename)
        throw "Can't create GhostScript command line!";
    std::string pattern = std::string(g_get_tmp_dir()) + "/gstmpXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        throw "Can't create a temporary file for Ghostscript";
    close(fd);
    tempname = strdup(name.data());
    if (!tempname) {
        unlink(name.data());
        throw "Out of memory";
    }
    try {
        if (resolution > GS_MAX_RESOLUTION)
            resolution = GS_MAX_RESOLUTION;
        if (resolution < 1)
            resolution = 1;
        std::vector<std::string> args = {
            "gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r" + std::to_string(resolution),
            "-sDEVICE=tiff24nc", "-sOutputFile=" + escape_percent(tempname), "-dFirstPage=1",
            "-dLastPage=1", "-f", filename
        };
        Debug[3] << "Running Ghostscript on " << filename << " at " << resolution << " ppi"
                 << std::endl;
        if (!run_program(args))
            throw abort_requested() ? ABORT_MESSAGE : "Ghostscript call failed";
        tiff = new ImageSource_TIFF(tempname);
        width = tiff->width;
        height = tiff->height;
        xres = tiff->xres;
        yres = tiff->yres;
        type = tiff->type;
        samplesperpixel = tiff->samplesperpixel;
        randomaccess = tiff->randomaccess;
    } catch (...) {
        delete tiff;
        tiff = nullptr;
        unlink(tempname);
        free(tempname);
        tempname = nullptr;
        throw;
    }
}

ImageSource_GS::~ImageSource_GS()
{
    delete tiff;
    if (tempname) {
        unlink(tempname);
        free(tempname);
    }
}

ISDataType *ImageSource_GS::GetRow(int row)
{
    return tiff->GetRow(row);
}
