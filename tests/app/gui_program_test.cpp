// The real program on the virtual X server: started with an image, its window must show the
// duotone of it, and closing the window must end the program with status 0.
#include "tests/app/guitest.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

using namespace guitest;

namespace
{

// The toplevel window of the process, found by the _NET_WM_PID that GTK sets, or 0.
Window window_of(Display *dpy, pid_t pid)
{
    Atom pidatom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pidatom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success && data) {
            XWindowAttributes attrs;
            if (items == 1 && *reinterpret_cast<unsigned long *>(data) == unsigned(pid) &&
                XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)
                found = children[i];
            XFree(data);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// What the screen shows where the window is (no window manager: nothing covers it).
GdkPixbuf *grab(Display *dpy, Window w)
{
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs))
        return nullptr;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return gdk_pixbuf_get_from_drawable(nullptr, GDK_DRAWABLE(gdk_get_default_root_window()),
                                        nullptr, x, y, 0, 0, attrs.width, attrs.height);
}

struct Found
{
    int count = 0;
    int x0 = 1 << 30, x1 = -1;
};

// The pixels within 2 of a colour in every channel.
Found find_colour(GdkPixbuf *pb, const guint8 *rgb)
{
    Found r;
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const guint8 *pixels = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guint8 *p = pixels + y * stride + x * n;
            if (abs(p[0] - rgb[0]) <= 2 && abs(p[1] - rgb[1]) <= 2 && abs(p[2] - rgb[2]) <= 2) {
                ++r.count;
                r.x0 = std::min(r.x0, x);
                r.x1 = std::max(r.x1, x);
            }
        }
    return r;
}

void close_window(Display *dpy, Window w)
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

// The exit status, or -1 when the process has not ended within the time (it is then killed).
int wait_exit(pid_t pid, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        g_usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}

TEST_F(GuiTest, TheProgramShowsTheDuoToneAndEndsWhenTheWindowCloses)
{
    // Pure red on the left, mid grey on the right; large enough that closing comes while
    // the full-resolution preview renders.
    std::string file = Image("halves.tif", 2400, 1600, [](int x, int, uint8_t *rgb) {
        bool left = x < 1200;
        rgb[0] = left ? 255 : 128;
        rgb[1] = left ? 0 : 128;
        rgb[2] = left ? 0 : 128;
    });
    guint8 red[3], grey[3];
    {
        InkPair app;
        GdkPixbuf *expected = reference_preview(app, file, DuoToneSettings());
        ASSERT_NE(nullptr, expected);
        const guint8 *p = gdk_pixbuf_get_pixels(expected);
        int n = gdk_pixbuf_get_n_channels(expected);
        int row = 800 * gdk_pixbuf_get_rowstride(expected);
        memcpy(red, p + row + 600 * n, 3);
        memcpy(grey, p + row + 1800 * n, 3);
        g_object_unref(expected);
    }
    // The duotone is not the original: the red ink is no pure screen red.
    ASSERT_FALSE(red[0] == 255 && red[1] == 0 && red[2] == 0);

    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    std::string display = gdk_display_get_name(gdk_display_get_default());
    std::string program = apptest::inkpair_program();
    std::string folder = tmp.path();
    pid_t pid = fork();
    if (pid == 0) {
        // A folder without "locale": the program speaks English.
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("LANGUAGE");
        execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);

    Window w = 0;
    Found r, g;
    for (int waited = 0; waited < 30000; waited += 50) {
        if (!w)
            w = window_of(dpy, pid);
        if (w) {
            if (GdkPixbuf *shot = grab(dpy, w)) {
                r = find_colour(shot, red);
                g = find_colour(shot, grey);
                g_object_unref(shot);
                if (r.count > 10000 && g.count > 10000)
                    break;
            }
        }
        g_usleep(50000);
    }
    EXPECT_NE(0u, w) << "the program's window did not appear";
    EXPECT_GT(r.count, 10000) << "no red duotone in the window";
    EXPECT_GT(g.count, 10000) << "no grey duotone in the window";
    EXPECT_LT(r.x1, g.x0) << "the halves are not side by side";

    if (w)
        close_window(dpy, w);
    EXPECT_EQ(0, wait_exit(pid, 30000));
}

namespace
{

std::vector<std::string> folder_entries(const std::string &path)
{
    std::vector<std::string> names;
    if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(dir))
            names.push_back(name);
        g_dir_close(dir);
    }
    return names;
}

// Whether some process's command line mentions text.
bool process_mentions(const std::string &text)
{
    bool found = false;
    for (const std::string &entry : folder_entries("/proc")) {
        if (entry.find_first_not_of("0123456789") != std::string::npos)
            continue;
        gchar *cmdline = nullptr;
        gsize length = 0;
        if (g_file_get_contents(("/proc/" + entry + "/cmdline").c_str(), &cmdline, &length,
                                nullptr)) {
            found = found || std::string(cmdline, length).find(text) != std::string::npos;
            g_free(cmdline);
        }
    }
    return found;
}

}

// Closed while the photo is still read (a large TIFF; a PDF while Ghostscript draws it), the
// program ends at once with status 0, the configuration written and nothing left behind: no
// temporary folder and no Ghostscript still running.
TEST_F(GuiTest, ClosingWhileAPhotoLoadsEndsCleanlyWithTheConfigurationWritten)
{
    std::string tiff = Image("large.tif", 4000, 3000);
    std::string pdf = tmp.file("large.pdf");
    std::string make = "tiff2pdf -o '" + pdf + "' '" + tiff + "'";
    ASSERT_EQ(0, system(make.c_str()));
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    std::string display = gdk_display_get_name(gdk_display_get_default());
    std::string program = apptest::inkpair_program();
    for (const std::string &file : { tiff, pdf }) {
        SCOPED_TRACE(file);
        std::string scratch = tmp.file("scratch-" + file.substr(file.size() - 3));
        ASSERT_TRUE(create_path(scratch.c_str()));
        unlink(ConfigFileName().c_str());
        pid_t pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("TMPDIR", scratch.c_str(), 1);
            execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        Window w = 0;
        for (int waited = 0; !w && waited < 30000; waited += 10) {
            w = window_of(dpy, pid);
            if (!w)
                g_usleep(10000);
        }
        ASSERT_NE(0u, w) << "the program's window did not appear";
        // Ghostscript's folder appears once it draws; the TIFF is read meanwhile.
        if (file == pdf)
            run_until([&] { return !folder_entries(scratch).empty(); }, 10000);
        close_window(dpy, w);
        EXPECT_EQ(0, wait_exit(pid, 30000));
        std::string config = apptest::read_text(ConfigFileName());
        EXPECT_NE(std::string::npos, config.find("[Window]"));
        EXPECT_NE(std::string::npos, config.find("InkName=Ink\n"));
        EXPECT_TRUE(folder_entries(scratch).empty());
        // No process of ours is left drawing the page.
        EXPECT_FALSE(process_mentions(scratch));
    }
}
