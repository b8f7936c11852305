// Writing through a temporary file beside the target and renaming it over the target: the
// rename is atomic, so the target is always either the old file or the complete new one.
// There is no fsync: it would cost more than the conversion, and a crash of the machine
// itself is left to the file system's handling of replace-by-rename.
#include "app/safesave.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "support/debug.h"
#include "support/i18n.h"

namespace
{

// A symbolic link stays a link: its destination is what gets replaced.
std::string resolve_target(const char *target)
{
    struct stat st;
    if (lstat(target, &st) == 0 && S_ISLNK(st.st_mode)) {
        char *real = realpath(target, nullptr);
        if (real) {
            std::string resolved = real;
            free(real);
            return resolved;
        }
    }
    return target;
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

// Creates a new empty file in the target's folder and returns its name. The rename only
// works within one file system, hence the same folder; O_EXCL keeps us off other files.
// mode is what the umask may narrow: an old file's, so that a private image is not readable
// by others while its replacement is written.
std::string make_temporary(const std::string &target, mode_t mode)
{
    static std::atomic<unsigned> counter(0);
    std::string folder = folder_of(target);
    // The name only helps a user who finds a leftover; a long one would push the temporary
    // name past the file system's limit and make a legal target impossible to write.
    std::string name = name_of(target).substr(0, 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char unique[64];
        snprintf(unique, sizeof(unique), "%x%x%lx", unsigned(getpid()), counter++,
                 static_cast<unsigned long>(clock()) ^ static_cast<unsigned long>(time(nullptr)));
        std::string temp = folder + "/.inkpair-" + unique + "-" + name;
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            close(fd);
            Debug[4] << "Writing " << target << " through " << temp << std::endl;
            return temp;
        }
        if (errno != EEXIST) {
            Debug[1] << "Can't create a temporary file in " << folder << ": " << strerror(errno)
                     << std::endl;
            break;
        }
    }
    throw N_("Can't open file");
}

}

bool safe_save(const char *target, const SafeSaveWriter &writer)
{
    if (!target || !*target)
        throw N_("Can't open file");
    std::string path = resolve_target(target);

    struct stat old;
    bool exists = stat(path.c_str(), &old) == 0;
    // A file we could not have opened for writing is not replaced behind the user's back.
    if (exists && (!S_ISREG(old.st_mode) || access(path.c_str(), W_OK) != 0)) {
        Debug[1] << "Can't write to " << path << std::endl;
        throw N_("Can't open file");
    }

    // 0666 for a new file lets the umask decide, as for any newly created file.
    // The owner must be able to read and write it: libtiff opens for both.
    std::string temp = make_temporary(path, exists ? ((old.st_mode & 0666) | 0600) : 0666);
    bool finished = false;
    try {
        finished = writer(temp.c_str());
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
        Debug[1] << "Can't rename " << temp << " to " << path << ": " << strerror(errno)
                 << std::endl;
        unlink(temp.c_str());
        throw N_("Can't replace the existing file");
    }
    return true;
}
