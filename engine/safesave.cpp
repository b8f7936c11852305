// Writing through a temporary file beside the target and renaming it over the target: the
// rename is atomic, so the target is always either the old file or the complete new one.
// There is no fsync: it would cost more than the conversion, and a crash of the machine
// itself is left to the file system's handling of replace-by-rename.
#include "engine/safesave.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <glib.h>
#include "support/tempfiles.h"
#include "imagesource/writefailure.h"
#include "support/debug.h"
#include "support/pathsupport.h"
#include "support/i18n.h"

namespace
{

// A symbolic link stays a link: its destination is what gets replaced, also when that does
// not exist yet (the link is then no longer dangling).
std::string resolve_target(const char *target)
{
    return follow_links(target);
}

std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder as the user would recognise it: "." is the working folder, named.
std::string shown_folder(const std::string &target)
{
    std::string folder = folder_of(target);
    if (folder == ".") {
        char *cwd = getcwd(nullptr, 0);
        if (cwd) {
            folder = cwd;
            free(cwd);
        }
    }
    return folder;
}

// The messages outlive the throw in a buffer per thread, up to the next failure there.
thread_local std::string failure;

__attribute__((format(printf, 2, 3))) const char *compose(bool translated, const char *format, ...)
{
    const char *shown = translated ? _(format) : format;
    va_list args;
    va_start(args, format);
    char *text = g_strdup_vprintf(shown, args);
    va_end(args);
    failure = text ? text : format;
    g_free(text);
    return failure.c_str();
}

// What is wrong with the target's folder, by the reason a file could not be made in it.
const char *folder_failure(bool translated, const std::string &target, int error)
{
    std::string folder = shown_folder(target);
    const char *reason = strerror(error);
    switch (error) {
    case EROFS:
        return compose(translated, N_("Can't save %s: %s is read-only (%s)"), target.c_str(),
                       folder.c_str(), reason);
    case EACCES:
    case EPERM:
        return compose(translated, N_("Can't save %s: %s is not writable (%s)"), target.c_str(),
                       folder.c_str(), reason);
    case ENOENT:
    case ENOTDIR:
        return compose(translated, N_("Can't save %s: the folder %s does not exist (%s)"),
                       target.c_str(), folder.c_str(), reason);
    case ENAMETOOLONG:
        return compose(translated, N_("Can't save %s: the name is too long for the file system (%s)"),
                       target.c_str(), reason);
    default:
        return compose(translated, N_("Can't save %s: can't create a file in %s (%s)"),
                       target.c_str(), folder.c_str(), reason);
    }
}

// Creates a new empty file in the target's folder and returns its name. The rename only
// works within one file system, hence the same folder; O_EXCL keeps us off other files.
// mode is what the umask may narrow: an old file's, so that a private image is not readable
// by others while its replacement is written.
// The file is made and watched in one step: a signal between the two would leave it behind.
std::string make_temporary(const std::string &path, const char *target, mode_t mode,
                           bool translated, TempFileWatch &watch)
{
    static std::atomic<unsigned> counter(0);
    std::string folder = folder_of(path);
    // The name only helps a user who finds a leftover; a long one would push the temporary
    // name past the file system's limit and make a legal target impossible to write.
    std::string name = name_of(path).substr(0, 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char unique[64];
        snprintf(unique, sizeof(unique), "%x%x%lx", unsigned(getpid()), counter++,
                 static_cast<unsigned long>(clock()) ^ static_cast<unsigned long>(time(nullptr)));
        std::string temp = folder + "/.inkpair-" + unique + "-" + name;
        int fd = watch.CreateFile(temp.c_str(), O_WRONLY, mode);
        if (fd >= 0) {
            close(fd);
            Debug[4] << "Writing " << path << " through " << temp << std::endl;
            return temp;
        }
        if (errno != EEXIST) {
            int error = errno;
            Debug[2] << "Can't create " << temp << ": " << strerror(error) << std::endl;
            throw folder_failure(translated, target, error);
        }
    }
    throw folder_failure(translated, target, EEXIST);
}

}

void check_save_target(const char *target, bool translated)
{
    if (!target || !*target)
        throw compose(translated, N_("Can't save: no file name was given"));
    std::string name = target;
    // Before anything else: a name the file system cannot hold would only fail at the end.
    std::string folder = folder_of(name);
    long namemax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (namemax <= 0)
        namemax = NAME_MAX;
    if (name.size() >= PATH_MAX || name_of(name).size() > size_t(namemax) ||
        name_of(name).empty())
        throw folder_failure(translated, name, ENAMETOOLONG);

    std::string path = resolve_target(target);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw compose(translated, N_("Can't save %s: it is not a regular file"), target);
        // A file we could not have opened for writing is not replaced behind the user's back.
        if (access(path.c_str(), W_OK) != 0) {
            if (errno == EROFS)
                throw folder_failure(translated, name, EROFS);
            throw compose(translated, N_("Can't save %s: the file is write-protected (%s)"),
                          target, strerror(errno));
        }
    } else if (errno != ENOENT) {
        throw folder_failure(translated, name, errno);
    }
    if (access(folder_of(path).c_str(), W_OK | X_OK) != 0)
        throw folder_failure(translated, name, errno);
}

bool safe_save(const char *target, const SafeSaveWriter &writer, bool translated)
{
    check_save_target(target, translated);
    std::string path = resolve_target(target);
    struct stat old;
    bool exists = stat(path.c_str(), &old) == 0;

    // 0666 for a new file lets the umask decide, as for any newly created file.
    // The owner must be able to read and write it: libtiff opens for both.
    TempFileWatch watch;
    std::string temp = make_temporary(path, target, exists ? ((old.st_mode & 0666) | 0600) : 0666,
                                      translated, watch);
    bool finished = false;
    try {
        finished = writer(temp.c_str());
    } catch (const WriteFailure &refused) {
        unlink(temp.c_str());
        Debug[2] << "Writing " << temp << " failed: " << strerror(refused.error) << std::endl;
        throw compose(translated, N_("Can't save %s: writing failed (%s)"), target,
                      strerror(refused.error));
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
    if (!finished) {
        unlink(temp.c_str());
        Debug[3] << "Saving " << path << " cancelled; the file is left as it was" << std::endl;
        return false;
    }

    if (exists) {
        if (chmod(temp.c_str(), old.st_mode & 07777) != 0)
            Debug[2] << "Warning: can't keep the permissions of " << path << std::endl;
        if (geteuid() == 0 && chown(temp.c_str(), old.st_uid, old.st_gid) != 0)
            Debug[2] << "Warning: can't keep the owner of " << path << std::endl;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        Debug[1] << "Can't rename " << temp << " to " << path << ": " << strerror(error)
                 << std::endl;
        unlink(temp.c_str());
        throw compose(translated, N_("Can't save %s: can't replace the existing file (%s)"),
                      target, strerror(error));
    }
    return true;
}

bool safe_save_all(const std::vector<std::string> &targets, const SafeSaveAllWriter &writer,
                   bool translated)
{
    for (const std::string &t : targets)
        check_save_target(t.c_str(), translated);
    const size_t n = targets.size();
    std::vector<std::string> paths(n), temps;
    std::vector<struct stat> old(n);
    std::vector<bool> exists(n);
    std::vector<std::unique_ptr<TempFileWatch> > watches;
    auto remove_temps = [&temps] {
        for (const std::string &t : temps)
            unlink(t.c_str());
    };
    try {
        for (size_t i = 0; i < n; ++i) {
            paths[i] = resolve_target(targets[i].c_str());
            exists[i] = stat(paths[i].c_str(), &old[i]) == 0;
            watches.emplace_back(new TempFileWatch);
            temps.push_back(make_temporary(paths[i], targets[i].c_str(),
                                           exists[i] ? ((old[i].st_mode & 0666) | 0600) : 0666,
                                           translated, *watches.back()));
        }
    } catch (...) {
        remove_temps();
        throw;
    }
    bool finished = false;
    try {
        finished = writer(temps);
    } catch (const WriteFailure &refused) {
        remove_temps();
        size_t which = refused.file >= 0 && size_t(refused.file) < n ? size_t(refused.file) : 0;
        Debug[2] << "Writing " << temps[which] << " failed: " << strerror(refused.error)
                 << std::endl;
        throw compose(translated, N_("Can't save %s: writing failed (%s)"),
                      targets[which].c_str(), strerror(refused.error));
    } catch (...) {
        remove_temps();
        throw;
    }
    if (!finished) {
        remove_temps();
        Debug[3] << "Saving " << paths[0] << " and the files with it cancelled" << std::endl;
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (exists[i]) {
            if (chmod(temps[i].c_str(), old[i].st_mode & 07777) != 0)
                Debug[2] << "Warning: can't keep the permissions of " << paths[i] << std::endl;
            if (geteuid() == 0 && chown(temps[i].c_str(), old[i].st_uid, old[i].st_gid) != 0)
                Debug[2] << "Warning: can't keep the owner of " << paths[i] << std::endl;
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (rename(temps[i].c_str(), paths[i].c_str()) != 0) {
            int error = errno;
            Debug[1] << "Can't rename " << temps[i] << " to " << paths[i] << ": "
                     << strerror(error) << std::endl;
            // The files not yet renamed go; those renamed are complete.
            for (size_t j = i; j < n; ++j)
                unlink(temps[j].c_str());
            throw compose(translated, N_("Can't save %s: can't replace the existing file (%s)"),
                          targets[i].c_str(), strerror(error));
        }
    return true;
}
