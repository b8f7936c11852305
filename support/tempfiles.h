// Temporary files that must not outlive an interrupted program. While one is registered,
// SIGINT, SIGTERM and SIGHUP remove it before the signal ends the process as it otherwise
// would (the shell then reports 130, 143 or 129).
#ifndef INKPAIR_TEMPFILES_H
#define INKPAIR_TEMPFILES_H

#include <csignal>
#include <string>
#include <sys/types.h>

// Installs the handlers; a signal that was ignored when the program started (nohup) stays
// ignored.
void tempfiles_install_signal_handlers();
// An async-signal-safe call the handler makes before it removes anything: helper programs
// are ended first, so that none writes into a folder being removed.
void tempfiles_before_removal(void (*call)());
// Ends the process now with status, without waiting for its threads: helper programs are
// ended and every watched temporary entry is removed, as a signal would. For a program whose
// remaining work is to be abandoned; buffered output is the caller's to flush first.
[[noreturn]] void tempfiles_end_now(int status);
// True once a signal has begun to end the program: nothing more may be made.
bool tempfiles_stopping();

// Held while a temporary entry is made and watched, or a helper program is started and
// remembered. The signals wait meanwhile on this thread, and a handler running on another
// thread waits for the holder before it looks, so nothing is made behind its back; once a
// signal has come, Allowed() is false and nothing is to be made.
class TempCreation
{
public:
    TempCreation();
    ~TempCreation();
    bool Allowed() const { return allowed; }
    // Lets the handler go on before the holder goes out of scope; the second call is none.
    void End();
    // In a forked child, before exec: the signal mask the thread had (async-signal-safe).
    void RestoreInChild() const;
private:
    sigset_t old;
    bool allowed;
    bool held;
    TempCreation(const TempCreation &) = delete;
    TempCreation &operator=(const TempCreation &) = delete;
};

// Removes a temporary file when a signal ends the program, until released. Files beyond the
// table's room are not watched (the caller still removes them on every ordinary path).
class TempFileWatch
{
public:
    TempFileWatch() : slot(-1) {}
    explicit TempFileWatch(const char *path) : slot(-1) { Watch(path); }
    ~TempFileWatch() { Release(); }
    // Watches path in place of the file watched so far (if any).
    void Watch(const char *path);
    // A private folder: its files and the folder itself go (after every watched file).
    void WatchFolder(const char *path);
    // Creates path (O_CREAT | O_EXCL, mode less the umask) and watches it in one step; the
    // open descriptor, or -1 with errno (EINTR once a signal is ending the program).
    int CreateFile(const char *path, int access, mode_t mode);
    // mkdtemp on pattern (ending in "XXXXXX", replaced by the name made), watched as a
    // folder; false with errno as CreateFile.
    bool CreateFolder(std::string &pattern);
    // The file is no longer ours to remove: it was renamed over the target or unlinked.
    void Release();
private:
    void Claim(const char *path, int state);
    int slot;
    TempFileWatch(const TempFileWatch &) = delete;
    TempFileWatch &operator=(const TempFileWatch &) = delete;
};

#endif
