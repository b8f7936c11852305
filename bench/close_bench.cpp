// Times the window program from the window's close to the end of its process: the program is
// started with a photo, closed (WM_DELETE_WINDOW, as a window manager sends it) once it has
// settled with the picture shown, and again while the photo is still loading and while a
// full-resolution preview renders. Needs an X display: run it under tests/run-xvfb.sh.
// Usage: close_bench [--runs N] [--program PATH] [--config FILE] [image]; without an image a
// 6000 x 4000 TIFF is made in a temporary folder. The program runs with a private home whose
// configuration is FILE (e.g. one that names a press profile), else none. Each figure is the median of the runs, with the slowest.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib.h>
#include <tiffio.h>

namespace
{

typedef std::chrono::steady_clock Clock;

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Photo-like enough that the working copy and the preview have real work.
bool write_photo(const std::string &path, int w, int h)
{
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(size_t(w) * 3);
    bool ok = true;
    for (int y = 0; y < h && ok; ++y) {
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3] = uint8_t((x * 255) / w + ((x * y) & 15));
            row[size_t(x) * 3 + 1] = uint8_t((y * 255) / h + ((x ^ y) & 7));
            row[size_t(x) * 3 + 2] = uint8_t((x + y) * 97 >> 6);
        }
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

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

// Milliseconds from the close to the process's end, or -1 when it failed or took over 30 s.
// The close comes `delay_ms` after the window appeared.
double close_run(Display *dpy, const std::string &program, const std::string &image,
                 const std::string &home, int delay_ms)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        execl(program.c_str(), program.c_str(), image.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return -1;
    Window w = 0;
    for (int waited = 0; !w && waited < 30000; waited += 5) {
        w = window_of(dpy, pid);
        if (!w)
            g_usleep(5000);
    }
    if (!w) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    g_usleep(gulong(delay_ms) * 1000);
    Clock::time_point closed = Clock::now();
    close_window(dpy, w);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (ms_between(closed, Clock::now()) > 30000) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        g_usleep(500);
    }
    double ms = ms_between(closed, Clock::now());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}

int main(int argc, char *argv[])
{
    int runs = 7;
    std::string program = "build/inkpair-window";
    std::string image, config;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = atoi(argv[++i]);
        else if (strcmp(argv[i], "--program") == 0 && i + 1 < argc)
            program = argv[++i];
        else if (strcmp(argv[i], "--config") == 0 && i + 1 < argc)
            config = argv[++i];
        else
            image = argv[i];
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "close_bench: no X display (run it under tests/run-xvfb.sh)\n");
        return 1;
    }
    char *folder = g_dir_make_tmp("close-bench-XXXXXX", nullptr);
    if (!folder)
        return 1;
    std::string home = folder;
    if (!config.empty()) {
        gchar *text = nullptr;
        gsize length = 0;
        std::string own = home + "/.config";
        if (!g_file_get_contents(config.c_str(), &text, &length, nullptr) ||
            g_mkdir_with_parents(own.c_str(), 0700) != 0 ||
            !g_file_set_contents((own + "/inkpair.conf").c_str(), text, gssize(length), nullptr)) {
            fprintf(stderr, "close_bench: cannot copy %s\n", config.c_str());
            return 1;
        }
        g_free(text);
    }
    if (image.empty()) {
        image = home + "/photo.tif";
        if (!write_photo(image, 6000, 4000)) {
            fprintf(stderr, "close_bench: cannot write %s\n", image.c_str());
            return 1;
        }
    }
    printf("%s, %s, median (slowest) of %d runs, load average ", program.c_str(),
           image.c_str(), runs);
    double load[1] = { 0 };
    if (getloadavg(load, 1) == 1)
        printf("%.1f\n", load[0]);
    else
        printf("unknown\n");

    // Settled: loaded and the sharp preview drawn. Loading: the photo still being read.
    // Rendering: closed soon after the load, while the full-resolution preview renders.
    struct Case
    {
        const char *name;
        int delay_ms;
    } cases[] = { { "settled (closed 4 s after the window appeared)", 4000 },
                  { "loading (closed 50 ms after)", 50 },
                  { "rendering (closed 900 ms after)", 900 } };
    int failures = 0;
    for (const Case &c : cases) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            double ms = close_run(dpy, program, image, home, c.delay_ms);
            if (ms < 0)
                ++failures;
            else
                times.push_back(ms);
        }
        if (times.empty()) {
            printf("  %-50s failed\n", c.name);
            continue;
        }
        std::sort(times.begin(), times.end());
        printf("  %-50s %7.1f ms (%.1f)\n", c.name, times[times.size() / 2], times.back());
    }
    if (failures)
        printf("  %d runs did not end with status 0\n", failures);
    XCloseDisplay(dpy);
    std::string clean = "rm -rf '" + home + "'";
    if (system(clean.c_str()) != 0)
        fprintf(stderr, "close_bench: could not remove %s\n", home.c_str());
    g_free(folder);
    return failures ? 1 : 0;
}
