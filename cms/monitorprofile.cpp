// Reads the display's ICC profile from the X root window property _ICC_PROFILE (the "ICC
// Profiles in X" convention) through a short-lived connection of its own, so it may be
// called from any thread and whether or not GTK has opened the display.
#include "cms/monitorprofile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "support/debug.h"
#include "support/pathsupport.h"

namespace {

std::string cache_folder()
{
    // Relative values are to be ignored, as the XDG base directory rules say.
    const char *xdg = getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/inkpair";
    return std::string(get_homedir()) + "/.cache/inkpair";
}

// The bytes go to a temporary file that replaces the old one at once, so that a worker
// thread opening the profile never reads a half-written file.
bool write_atomically(const std::string &path, const unsigned char *data, size_t size)
{
    std::string tmpl = path + ".XXXXXX";
    int fd = mkstemp(&tmpl[0]);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bool ok = done == size;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(tmpl.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        unlink(tmpl.c_str());
    return ok;
}

// One cache file per display ("monitor-:0.icc"), so two displays never share a profile;
// characters a file name cannot hold become "_".
std::string cache_name(Display *display)
{
    std::string name = "monitor-";
    const char *shown = DisplayString(display);
    for (const char *p = shown ? shown : ""; *p; ++p) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == ':' || c == '.' || c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return name + ".icc";
}

} // namespace

char *get_display_profile_path()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    char *result = nullptr;
    std::string path = cache_folder() + "/" + cache_name(display);
    Atom atom = XInternAtom(display, "_ICC_PROFILE", True);
    if (atom != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // The length is counted in 32-bit units: up to 64 MB, far beyond any profile.
        int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 0x1000000,
                                        False, AnyPropertyType, &type, &format, &count, &after,
                                        &data);
        if (status == Success && data && format == 8 && count > 0 && after == 0) {
            std::string folder = cache_folder();
            if (create_path(folder.c_str()) && write_atomically(path, data, count))
                result = strdup(path.c_str());
            else
                Debug[1] << "Error: can't write the display profile to " << path << std::endl;
        }
        if (data)
            XFree(data);
    }
    // The display offers no profile (any more): its old copy must not stand in for one.
    if (!result)
        unlink(path.c_str());
    XCloseDisplay(display);
    return result;
}
