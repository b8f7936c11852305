// The table of watched temporary files and the signal handler that empties it. The handler
// may run on any thread at any moment, so it only reads the table (fixed buffers, lock-free
// flags), calls unlink and re-raises: all async-signal-safe.
#include "support/tempfiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// A batch run writes up to 256 files at once (--jobs), beside -o, --proof or the window.
const int slots = 260;
enum { FREE, CLAIMED, WATCHED, WATCHED_FOLDER };

char paths[slots][PATH_MAX];
std::atomic<int> states[slots];

static_assert(ATOMIC_INT_LOCK_FREE == 2, "the signal handler needs lock-free flags");

const int handled[] = { SIGINT, SIGTERM, SIGHUP };

// readdir is not async-signal-safe; the raw system call is. Only the folder's own entries
// go: what a helper program leaves in its private folder is flat.
void remove_folder(const char *path)
{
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
    rmdir(path);
}

std::atomic<void (*)()> first_call{ nullptr };

void remove_and_reraise(int sig)
{
    int saved = errno;
    if (void (*call)() = first_call.load())
        call();
    for (int i = 0; i < slots; ++i)
        if (states[i].load() == WATCHED)
            unlink(paths[i]);
    for (int i = 0; i < slots; ++i)
        if (states[i].load() == WATCHED_FOLDER)
            remove_folder(paths[i]);
    // SA_RESETHAND put the default action back: once the handler returns, the pending
    // signal ends the process as if we had never caught it.
    raise(sig);
    errno = saved;
}

}

void tempfiles_before_removal(void (*call)())
{
    first_call.store(call);
}

void tempfiles_install_signal_handlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = remove_and_reraise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : handled)
        sigaddset(&action.sa_mask, sig);
    for (int sig : handled) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
}

void TempFileWatch::Watch(const char *path)
{
    Claim(path, WATCHED);
}

void TempFileWatch::WatchFolder(const char *path)
{
    Claim(path, WATCHED_FOLDER);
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
