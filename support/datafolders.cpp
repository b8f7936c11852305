// Data folders relative to the executable. The build passes the source tree, the build folder
// and the configured prefix; only the last matters once installed, and only when the
// executable has been copied away from its share/ folder.
#include "support/datafolders.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>
#include <sys/stat.h>
#include "support/debug.h"

#ifndef INKPAIR_DATA_SOURCEDIR
#define INKPAIR_DATA_SOURCEDIR ""
#endif
#ifndef INKPAIR_DATA_BINARYDIR
#define INKPAIR_DATA_BINARYDIR ""
#endif
#ifndef INKPAIR_DATA_PREFIX
#define INKPAIR_DATA_PREFIX "/usr/local"
#endif
#ifndef INKPAIR_DATA_LIBDIR
#define INKPAIR_DATA_LIBDIR "lib"
#endif
#ifndef INKPAIR_DATA_ROOT
#define INKPAIR_DATA_ROOT "share"
#endif

namespace
{

bool is_folder(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when folder is base or lies below it.
bool lies_in(const std::string &folder, const std::string &base)
{
    if (base.empty() || folder.compare(0, base.size(), base) != 0)
        return false;
    return folder.size() == base.size() || folder[base.size()] == '/';
}

std::string parent_of(const std::string &folder)
{
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

// The build folder, resolved, when the executable's folder lies in it, else empty. CMake may
// spell the build folder through a symbolic link: both sides are compared resolved.
std::string build_folder_of(const std::string &exefolder)
{
    if (!*INKPAIR_DATA_BINARYDIR || exefolder.empty())
        return "";
    char resolved[PATH_MAX];
    std::string build = realpath(INKPAIR_DATA_BINARYDIR, resolved) ? resolved : INKPAIR_DATA_BINARYDIR;
    return lies_in(exefolder, build) ? build : "";
}

std::string join(const std::string &base, const char *rest)
{
    if (base.empty() || base[base.size() - 1] == '/')
        return base + rest;
    return base + "/" + rest;
}

}

std::string executable_folder()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return "";
    path[length] = '\0';
    return parent_of(path);
}

std::string find_data_folder_from(const std::string &exefolder, const char *installed,
                                  const char *sourcetree)
{
    std::string candidates[3];
    int count = 0;
    const std::string root = INKPAIR_DATA_ROOT;
    // <prefix>/bin/inkpair: the data is in <prefix>/share/<installed>. A data root configured
    // as an absolute folder does not move with the executable.
    if (!exefolder.empty() && root[0] != '/')
        candidates[count++] = join(join(parent_of(exefolder), root.c_str()), installed);
    // The build folder is not a prefix: its data is the project's own. The build passes the
    // folder as CMake spells it; a symbolic link on the way would hide a match, so both sides
    // are compared resolved.
    if (sourcetree && *INKPAIR_DATA_SOURCEDIR && !build_folder_of(exefolder).empty())
        candidates[count++] = join(INKPAIR_DATA_SOURCEDIR, sourcetree);
    candidates[count++] = root[0] == '/' ? join(root, installed)
                                         : join(join(INKPAIR_DATA_PREFIX, root.c_str()), installed);
    for (int i = 0; i < count; ++i)
        if (is_folder(candidates[i])) {
            Debug[4] << "Data folder " << installed << ": " << candidates[i] << std::endl;
            return candidates[i];
        }
    Debug[2] << "Warning: no data folder " << installed << " found" << std::endl;
    return candidates[count - 1];
}

std::string find_module_file_from(const std::string &exefolder, const char *file)
{
    std::string candidates[3];
    int count = 0;
    const std::string libdir = INKPAIR_DATA_LIBDIR;
    // The build puts the modules beside the programs, in its top folder (where tests and
    // benchmarks below it find them too); a module installed elsewhere may be another
    // version's.
    std::string build = build_folder_of(exefolder);
    if (!build.empty())
        candidates[count++] = join(build, file);
    std::string installed = join(libdir, "inkpair");
    if (!exefolder.empty() && libdir[0] != '/')
        candidates[count++] = join(join(parent_of(exefolder), installed.c_str()), file);
    candidates[count++] = libdir[0] == '/' ? join(installed, file)
                                           : join(join(INKPAIR_DATA_PREFIX, installed.c_str()), file);
    for (int i = 0; i < count; ++i)
        if (access(candidates[i].c_str(), F_OK) == 0)
            return candidates[i];
    return candidates[0];
}

std::string find_data_folder(const char *installed, const char *sourcetree)
{
    return find_data_folder_from(executable_folder(), installed, sourcetree);
}

std::string find_locale_folder()
{
    return find_data_folder("locale", "locale");
}
