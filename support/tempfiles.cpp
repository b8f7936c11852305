// The table of watched temporary files and the signal handler that empties it. The handler
// may run on any thread at any moment, so it only reads the table (fixed buffers, lock-free
// flags), calls unlink and re-raises: all async-signal-safe. The other threads go on while it
// works; they can make nothing new once it has begun, and what they are making meanwhile is
// waited for.
#include "support/tempfiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// A batch run writes up to 256 images at once (--jobs), each as one file or two plates and
// perhaps read through a private Ghostscript folder, beside -o, --proof or the window.
const int slots = 3 * 256 + 8;
enum { FREE, CLAIMED, WATCHED, WATCHED_FOLDER };

char paths[slots][PATH_MAX];
std::atomic<int> states[slots];

static_assert(ATOMIC_INT_LOCK_FREE == 2, "the signal handler needs lock-free flags");

const int handled[] = { SIGINT, SIGTERM, SIGHUP };

// Set by the first signal; the holders of a TempCreation at that moment are counted in
// creating. Both are sequentially consistent: a creator that finds no signal is seen by the
// handler, and a handler that finds no creator is seen by the next one.
std::atomic<bool> stopping{ false };
std::atomic<int> creating{ 0 };

void nap()
{
    struct timespec pause = { 0, 1000000 };
    nanosleep(&pause, nullptr);
}

// readdir is not async-signal-safe; the raw system call is. Only the folder's own entries
// go: what a helper program leaves in its private folder is flat. A helper killed a moment
// ago may still finish making a file, so a folder that will not go is emptied again.
void remove_folder(const char *path)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        alignas(8) char buffer[4096];
        for (;;) {
            long got = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                struct Entry { ino64_t ino; off64_t off; unsigned short reclen; unsigned char type; char name[1]; };
                const Entry *e = reinterpret_cast<const Entry *>(buffer + at);
                if (strcmp(e->name, ".") != 0 && strcmp(e->name, "..") != 0)
                    unlinkat(fd, e->name, 0);
                at += e->reclen;
            }
        }
        close(fd);
        if (rmdir(path) == 0 || errno != ENOTEMPTY)
            return;
        nap();
    }
}

std::atomic<void (*)()> first_call{ nullptr };

// Once per process: whoever comes second (a signal on another thread while the first is
// handled, or the program's own end) waits for the first to end the process.
void remove_everything()
{
    if (stopping.exchange(true)) {
        for (;;)
            pause();
    }
    // Bounded: a creator stuck on a lock the interrupted thread holds must not hang us.
    for (int i = 0; i < 2000 && creating.load() > 0; ++i)
        nap();
    if (void (*call)() = first_call.load())
        call();
    for (int i = 0; i < slots; ++i)
        if (states[i].load() == WATCHED)
            unlink(paths[i]);
    for (int i = 0; i < slots; ++i)
        if (states[i].load() == WATCHED_FOLDER)
            remove_folder(paths[i]);
}

void remove_and_reraise(int sig)
{
    int saved = errno;
    remove_everything();
    // The signal is held while its handler runs: once the handler returns, the pending
    // signal ends the process by its default action, as if we had never caught it.
    struct sigaction fallback;
    memset(&fallback, 0, sizeof(fallback));
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
    errno = saved;
}

sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : handled)
        sigaddset(&set, sig);
    return set;
}

}

void tempfiles_before_removal(void (*call)())
{
    first_call.store(call);
}

void tempfiles_end_now(int status)
{
    sigset_t set = handled_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    remove_everything();
    _exit(status);
}

bool tempfiles_stopping()
{
    return stopping.load();
}

void tempfiles_install_signal_handlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = remove_and_reraise;
    action.sa_mask = handled_set();
    for (int sig : handled) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
}

TempCreation::TempCreation() : held(true)
{
    sigset_t set = handled_set();
    pthread_sigmask(SIG_BLOCK, &set, &old);
    creating.fetch_add(1);
    allowed = !stopping.load();
}

TempCreation::~TempCreation()
{
    End();
}

void TempCreation::End()
{
    if (!held)
        return;
    held = false;
    creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TempCreation::RestoreInChild() const
{
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void TempFileWatch::Watch(const char *path)
{
    Claim(path, WATCHED);
}

void TempFileWatch::WatchFolder(const char *path)
{
    Claim(path, WATCHED_FOLDER);
}

int TempFileWatch::CreateFile(const char *path, int access, mode_t mode)
{
    Release();
    TempCreation guard;
    if (!guard.Allowed()) {
        errno = EINTR;
        return -1;
    }
    int fd = open(path, access | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0)
        Claim(path, WATCHED);
    return fd;
}

bool TempFileWatch::CreateFolder(std::string &pattern)
{
    Release();
    TempCreation guard;
    if (!guard.Allowed()) {
        errno = EINTR;
        return false;
    }
    if (pattern.empty() || !mkdtemp(&pattern[0]))
        return false;
    Claim(pattern.c_str(), WATCHED_FOLDER);
    return true;
}

void TempFileWatch::Claim(const char *path, int state)
{
    Release();
    if (!path || strlen(path) >= PATH_MAX)
        return;
    for (int i = 0; i < slots; ++i) {
        int expected = FREE;
        if (states[i].compare_exchange_strong(expected, CLAIMED)) {
            strcpy(paths[i], path);
            states[i].store(state);
            slot = i;
            return;
        }
    }
}

void TempFileWatch::Release()
{
    if (slot >= 0)
        states[slot].store(FREE);
    slot = -1;
}
