// Temporary files that must not outlive an interrupted program. While one is registered,
// SIGINT, SIGTERM and SIGHUP remove it before the signal ends the process as it otherwise
// would (the shell then reports 130, 143 or 129).
#ifndef INKPAIR_TEMPFILES_H
#define INKPAIR_TEMPFILES_H

// Installs the handlers; a signal that was ignored when the program started (nohup) stays
// ignored.
void tempfiles_install_signal_handlers();
// An async-signal-safe call the handler makes before it removes anything: helper programs
// are ended first, so that none writes into a folder being removed.
void tempfiles_before_removal(void (*call)());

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
    // The file is no longer ours to remove: it was renamed over the target or unlinked.
    void Release();
private:
    void Claim(const char *path, int state);
    int slot;
    TempFileWatch(const TempFileWatch &) = delete;
    TempFileWatch &operator=(const TempFileWatch &) = delete;
};

#endif
