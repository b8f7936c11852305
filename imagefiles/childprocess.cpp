// Child processes that end with us. fork and exec rather than posix_spawn, because the child
// must set its death signal and resource limit itself; between the two only async-signal-safe
// calls are made, as the program has other threads.
#include "imagefiles/childprocess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "support/abortrequest.h"
#include "support/debug.h"
#include "support/tempfiles.h"

extern char **environ;

namespace {

const int MAX_CHILDREN = 16;
std::atomic<pid_t> running[MAX_CHILDREN];

void remember(pid_t pid)
{
    for (std::atomic<pid_t> &slot : running) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, pid))
            return;
    }
}

void forget(pid_t pid)
{
    for (std::atomic<pid_t> &slot : running) {
        pid_t mine = pid;
        if (slot.compare_exchange_strong(mine, 0))
            return;
    }
}

double now_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string find_on_path(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

bool overridden(const char *entry, const std::vector<std::string> &override)
{
    for (const std::string &o : override) {
        size_t eq = o.find('=');
        if (eq != std::string::npos && strncmp(entry, o.c_str(), eq + 1) == 0)
            return true;
    }
    return false;
}

} // namespace

ChildResult run_child(const std::vector<std::string> &args, const std::vector<std::string> &override,
                      int timeoutseconds, uint64_t memorylimit)
{
    ChildResult result = { false, false, false, -1, 0, std::string(), std::string() };
    if (args.empty()) {
        result.reason = "no program given";
        return result;
    }
    std::string program = find_on_path(args[0]);
    if (program.empty()) {
        result.reason = args[0] + " was not found on PATH";
        return result;
    }
    // An interrupted program ends its children before it removes their private folders.
    tempfiles_before_removal(kill_running_children);
    // Everything the child needs is made before the fork.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (char **e = environ; e && *e; ++e)
        if (!overridden(*e, override))
            envp.push_back(*e);
    for (const std::string &o : override)
        envp.push_back(const_cast<char *>(o.c_str()));
    envp.push_back(nullptr);
    struct rlimit cpu;
    cpu.rlim_cur = rlim_t(timeoutseconds);
    cpu.rlim_max = rlim_t(timeoutseconds) + 5; // SIGXCPU first, then the kernel's SIGKILL
    struct rlimit memory;
    memory.rlim_cur = memory.rlim_max = rlim_t(memorylimit);

    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        result.reason = strerror(errno);
        return result;
    }
    int errpipe[2]; // carries errno when exec fails; closed by a successful exec
    if (pipe2(errpipe, O_CLOEXEC) != 0) {
        result.reason = strerror(errno);
        close(pipefd[0]);
        close(pipefd[1]);
        return result;
    }
    pid_t parent = getpid();
    // Started and remembered before an interrupted program's handler kills the children.
    TempCreation starting;
    pid_t pid = starting.Allowed() ? fork() : (errno = EINTR, -1);
    if (pid == 0) {
        starting.RestoreInChild();
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // the parent ended before the death signal was armed
            _exit(127);
        setrlimit(RLIMIT_CPU, &cpu);
        if (memorylimit > 0)
            setrlimit(RLIMIT_AS, &memory);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, 0);
            close(devnull);
        }
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        execve(program.c_str(), argv.data(), envp.data());
        int e = errno;
        ssize_t ignored = write(errpipe[1], &e, sizeof(e));
        (void)ignored;
        _exit(127);
    }
    int forkerror = errno;
    close(pipefd[1]);
    close(errpipe[1]);
    if (pid < 0) {
        starting.End();
        result.reason = strerror(forkerror);
        close(pipefd[0]);
        close(errpipe[0]);
        return result;
    }
    // Also from here, so that a kill of the group cannot miss a child that has not yet run.
    setpgid(pid, pid);
    remember(pid);
    starting.End();
    int childerrno = 0;
    ssize_t n;
    while ((n = read(errpipe[0], &childerrno, sizeof(childerrno))) < 0 && errno == EINTR)
        ;
    close(errpipe[0]);
    if (n == ssize_t(sizeof(childerrno))) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
            ;
        forget(pid);
        close(pipefd[0]);
        result.reason = std::string("can't start ") + program + ": " + strerror(childerrno);
        return result;
    }
    result.started = true;

    double deadline = now_seconds() + timeoutseconds;
    bool closed = false;
    for (;;) {
        double left = deadline - now_seconds();
        if (left <= 0) {
            result.timedout = true;
            break;
        }
        // The result is no longer wanted (a newer preview, a new image, the window closing).
        if (abort_requested()) {
            result.aborted = true;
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
        ssize_t got = read(pipefd[0], buf, sizeof(buf));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            closed = true; // the program closed its output: it has ended or is ending
            break;
        }
        // The end is kept: the page size and the last words come last.
        result.output.append(buf, size_t(got));
        if (result.output.size() > 65536)
            result.output.erase(0, result.output.size() - 65536);
    }
    close(pipefd[0]);
    if (!closed || result.timedout || result.aborted)
        kill(-pid, SIGKILL);
    // A program that closed its output may still run: the time limit and a request to stop
    // hold for it too.
    int status = 0;
    for (;;) {
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR))
            break;
        if (got == 0 && (now_seconds() > deadline || abort_requested())) {
            if (abort_requested())
                result.aborted = true;
            else
                result.timedout = true;
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
                ;
            break;
        }
        usleep(5000);
    }
    forget(pid);
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        if (result.signal == SIGXCPU)
            result.timedout = true;
    }
    return result;
}

uint64_t child_memory_limit()
{
    const uint64_t most = uint64_t(2) << 30;
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0)
        return most;
    return std::min(most, uint64_t(pages) * uint64_t(size) / 2);
}

void kill_running_children()
{
    for (std::atomic<pid_t> &slot : running) {
        pid_t pid = slot.load();
        if (pid > 0)
            kill(-pid, SIGKILL);
    }
}
