// Times the main window on a 24-megapixel photo: loading (decode, keeping the decoded image,
// the 256-pixel working copy), a control change until its coarse preview is drawn, a change
// until the sharp preview is drawn (the designed 250 ms pause included), the render alone,
// and the batch conversion of the same file for comparison; then a 24-megapixel JPEG from
// the load (the file chooser's OK) to its sharp picture on screen, and the window's peak
// memory with a 24, 96 and 200 MP photo loaded and a control moved, each in a process of its
// own, against their targets. Needs an X display: run it under tests/run-xvfb.sh; under
// "taskset -c 0,1" it shows a 2-core machine.
// Usage: gui_bench [image] [changes]; without an image a 6000 x 4000 photo-like TIFF is made
// in a temporary folder. The machine may be shared: each figure is a median of several runs.
// A JPEG given as the image is also the one loaded to its sharp picture (else a synthetic
// one is written). gui_bench --memory FILE [BUDGET-MB] is the measuring process of one
// memory figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include <csetjmp>
#include <fstream>
#include <sstream>
#include <gtk/gtk.h>
#include <jpeglib.h>
#include <tiffio.h>
#include "batch/batchconverter.h"
#include "batch/batchoptions.h"
#include "engine/displaytable.h"
#include "app/gui.h"
#include "app/highrespreview.h"
#include "engine/imageloader.h"
#include "engine/sourcecache.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/cachedimage.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "support/pathsupport.h"
#include "widgets/pixbufview.h"

namespace
{

typedef std::chrono::steady_clock Clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Row y of the photo-like picture: smooth gradients with a fine grain from seed.
void photo_row(std::vector<unsigned char> &row, int y, int w, int h, unsigned &seed)
{
    for (int x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        int grain = int((seed >> 24) % 9) - 4;
        int r = 255 * x / w + grain, g = 255 * y / h + grain, b = 255 - 255 * (x + y) / (w + h) + grain;
        row[size_t(x) * 3] = (unsigned char)std::min(255, std::max(0, r));
        row[size_t(x) * 3 + 1] = (unsigned char)std::min(255, std::max(0, g));
        row[size_t(x) * 3 + 2] = (unsigned char)std::min(255, std::max(0, b));
    }
}

// Smooth gradients with a fine grain, so neighbouring pixels differ as in a photograph.
bool write_photo(const std::string &path, int w, int h)
{
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<unsigned char> row(size_t(w) * 3);
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y) {
        photo_row(row, y, w, h, seed);
        if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0) {
            TIFFClose(tiff);
            return false;
        }
    }
    TIFFClose(tiff);
    return true;
}

// The same picture as a JPEG of quality 90 (4:2:0), as a camera writes one.
bool write_photo_jpeg(const std::string &path, int w, int h)
{
    FILE *out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(w) * 3);
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y) {
        photo_row(row, y, w, h, seed);
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return fclose(out) == 0;
}

// A line of /proc/self/status in kB (VmHWM: the peak resident size), or -1.
long status_kb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t n = strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return atol(line.c_str() + n + 1);
    return -1;
}

long available_mb()
{
    std::ifstream info("/proc/meminfo");
    std::string line;
    while (std::getline(info, line))
        if (line.compare(0, 13, "MemAvailable:") == 0)
            return atol(line.c_str() + 13) / 1024;
    return -1;
}

void drain()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// Runs the redraws the change queued and waits until the X server has done them.
void draw_now()
{
    drain();
    gdk_window_process_all_updates();
    gdk_display_sync(gdk_display_get_default());
}

struct Stats
{
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    void Print(const char *what)
    {
        std::sort(values.begin(), values.end());
        double sum = 0;
        for (double v : values)
            sum += v;
        printf("%-44s median %7.1f ms  mean %7.1f ms  max %7.1f ms  (%zu runs)\n", what,
               values[values.size() / 2], sum / values.size(), values.back(), values.size());
    }
};

}

// Runs the main loop until the view shows a sharp picture at the size it is shown at in
// place of `coarse`, then until it is on screen; with idle, until no job is left either.
void wait_for_sharp(GUI &gui, GdkPixbuf *coarse, bool idle)
{
    PixbufView *view = PIXBUFVIEW(gui.view);
    for (;;) {
        drain();
        GdkPixbuf *page = pixbufview_get_page(view, 0);
        int w, h;
        pixbufview_get_shown_size(view, gui.imagewidth, gui.imageheight, &w, &h);
        if (page && page != coarse && gdk_pixbuf_get_width(page) == w &&
            gdk_pixbuf_get_height(page) == h &&
            (!idle || gui.CountJobs(JOB_WAITING | JOB_RUNNING) == 0))
            break;
        g_usleep(200);
    }
    draw_now();
}

// Until the picture the view shows now has given way to the sharp one, and no job is left.
void wait_for_sharp(GUI &gui)
{
    GdkPixbuf *shown = pixbufview_get_page(PIXBUFVIEW(gui.view), 0);
    // Held, so that the new picture cannot take its address.
    if (shown)
        g_object_ref(shown);
    wait_for_sharp(gui, shown, true);
    if (shown)
        g_object_unref(shown);
}

// The measuring process of one memory figure: the window with the photo loaded, its sharp
// picture shown, a control moved and the new sharp picture shown; prints the peak.
int measure_memory(const std::string &home, const std::string &image, int budgetmb)
{
    if (budgetmb > 0) {
        std::string dir = home + "/.config";
        mkdir(dir.c_str(), 0700);
        std::ofstream conf(dir + "/inkpair.conf");
        conf << "[Preview]\nPreviewCacheMB=" << budgetmb << "\n";
    }
    GUI gui;
    draw_now();
    gui.LoadImage(image);
    if (!gui.reducedimage) {
        fprintf(stderr, "gui_bench: can't load %s\n", image.c_str());
        return 1;
    }
    wait_for_sharp(gui);
    gtk_range_set_value(GTK_RANGE(gui.hue), 123);
    draw_now();
    wait_for_sharp(gui);
    printf("%ld %ld %d\n", status_kb("VmHWM"), status_kb("VmRSS"), gui.fullimage ? 1 : 0);
    return 0;
}

// One memory figure from a process of its own (the peak is the process's), against its
// target of 4 bytes a pixel and 80 MB.
void report_memory(const char *self, const std::string &dir, int w, int h, int budgetmb)
{
    double mp = w * double(h) / 1e6;
    double pixels = w * double(h);
    // The file, the kept image and the process's own: room for all three, or the figure
    // would measure the swap.
    long need = long(pixels * 3 / 1048576) * 3 + 600;
    long have = available_mb();
    if (have >= 0 && have < need) {
        printf("%-44s skipped: %ld MB available, %ld wanted\n", "", have, need);
        return;
    }
    std::string image = dir + "/memory.tif";
    if (!write_photo(image, w, h)) {
        printf("can't write %s\n", image.c_str());
        return;
    }
    std::string cmd = std::string("'") + self + "' --memory '" + image + "' " +
                      std::to_string(budgetmb);
    FILE *child = popen(cmd.c_str(), "r");
    long hwm = -1, rss = -1;
    int kept = 0;
    if (child) {
        if (fscanf(child, "%ld %ld %d", &hwm, &rss, &kept) != 3)
            hwm = -1;
        pclose(child);
    }
    remove(image.c_str());
    // Megabytes of a million bytes, as the targets are given.
    double target = 4 * pixels / 1e6 + 80;
    double peak = hwm * 1024.0 / 1e6;
    char what[80];
    snprintf(what, sizeof what, "%.0f MP (%d x %d)%s", mp, w, h,
             budgetmb > 0 ? (" PreviewCacheMB=" + std::to_string(budgetmb)).c_str() : "");
    if (hwm < 0) {
        printf("%-44s failed\n", what);
        return;
    }
    printf("%-44s peak %6.0f MB  (%.1f bytes/pixel)  target <= %4.0f MB  %s; image %s\n",
           what, peak, hwm * 1024.0 / pixels, target, peak <= target ? "met" : "MISSED",
           kept ? "kept" : "not kept (over budget)");
}

int main(int argc, char *argv[])
{
    // A private home: the defaults, never the user's own configuration.
    char tmpl[] = "/tmp/inkpair-guibench.XXXXXX";
    std::string home = mkdtemp(tmpl);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    pathsupport_reset_cache();
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "gui_bench: no X display\n");
        return 1;
    }

    if (argc > 2 && std::string(argv[1]) == "--memory") {
        int status = measure_memory(home, argv[2], argc > 3 ? atoi(argv[3]) : 0);
        std::string cmd = "rm -rf '" + home + "'";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "gui_bench: could not remove %s\n", home.c_str());
        return status;
    }

    std::string image = argc > 1 ? argv[1] : "";
    int changes = argc > 2 ? atoi(argv[2]) : 20;
    if (changes < 1)
        changes = 1;
    if (image.empty()) {
        image = home + "/photo.tif";
        printf("Writing a 6000 x 4000 test photo...\n");
        if (!write_photo(image, 6000, 4000)) {
            fprintf(stderr, "gui_bench: can't write %s\n", image.c_str());
            return 1;
        }
    }

    int status = 0;
    {
        GUI gui;
        draw_now();
        printf("%d threads render the preview\n", HighResPreview::DefaultWorkers());
        Stats load;
        for (int i = 0; i < 3; ++i) {
            Clock::time_point start = Clock::now();
            gui.LoadImage(image);
            load.Add(ms_since(start));
            while (gui.CountJobs(JOB_WAITING | JOB_RUNNING) > 0) {
                drain();
                g_usleep(1000);
            }
        }
        if (!gui.reducedimage) {
            fprintf(stderr, "gui_bench: can't load %s\n", image.c_str());
            status = 1;
        } else {
            printf("Image %d x %d (%.1f MP), decoded image %s\n", gui.imagewidth,
                   gui.imageheight, gui.imagewidth * double(gui.imageheight) / 1e6,
                   gui.fullimage ? "kept" : "not kept");
            load.Print("load (decode, keep, working copy)");

            Stats handler, total;
            for (int i = 1; i <= changes; ++i) {
                Clock::time_point start = Clock::now();
                gtk_range_set_value(GTK_RANGE(gui.hue), (i * 37) % 360);
                handler.Add(ms_since(start));
                draw_now();
                total.Add(ms_since(start));
            }
            handler.Print("change -> coarse preview built (handler)");
            total.Print("change -> coarse preview drawn in the view");

            // Each change's job pauses 250 ms, renders, and hands the result over.
            Stats sharp;
            for (int i = 0; i < 5; ++i) {
                Clock::time_point start = Clock::now();
                gtk_range_set_value(GTK_RANGE(gui.hue), 200 + i);
                // Held, so a new pixbuf cannot take its address.
                GdkPixbuf *coarse =
                    GDK_PIXBUF(g_object_ref(pixbufview_get_page(PIXBUFVIEW(gui.view), 0)));
                while (pixbufview_get_page(PIXBUFVIEW(gui.view), 0) == coarse ||
                       gui.CountJobs(JOB_WAITING | JOB_RUNNING) > 0) {
                    drain();
                    g_usleep(500);
                }
                draw_now();
                sharp.Add(ms_since(start));
                g_object_unref(coarse);
            }
            sharp.Print("change -> sharp preview drawn (250 ms pause)");

            // The job's render alone, from the kept image and from the file.
            DuoToneSettings settings(gui.settings);
            std::shared_ptr<const DisplayTable> table = DisplayTable::Make(gui, settings);
            Stats cached, file;
            for (int i = 0; i < 5; ++i) {
                for (bool fromfile : {false, true}) {
                    if (!fromfile && !gui.fullimage)
                        continue;
                    Clock::time_point start = Clock::now();
                    ImageSource *input = fromfile ? ISLoadImage(image.c_str())
                                                  : gui.fullimage->GetImageSource();
                    GdkPixbuf *pb = HighResPreview::Render(gui, settings, table, input,
                                                           HighResPreview::DefaultWorkers(),
                                                           nullptr);
                    (fromfile ? file : cached).Add(ms_since(start));
                    if (pb)
                        g_object_unref(pb);
                }
            }
            if (!cached.values.empty())
                cached.Print("render alone, from the kept image");
            file.Print("render alone, reading the file");

            Stats table_fill;
            for (int i = 0; i < 5; ++i) {
                settings.GetColour()[0] = ISDataType(1000 * i);
                Clock::time_point start = Clock::now();
                DisplayTable::Make(gui, settings);
                table_fill.Add(ms_since(start));
            }
            table_fill.Print("display table fill");

            // The same file converted as batch mode does (read, chain, TIFF written).
            BatchOptions options;
            options.settings = gui.settings;
            BatchConverter batch(gui, options, stdout);
            Stats converted;
            for (int i = 0; i < 3; ++i) {
                Clock::time_point start = Clock::now();
                batch.WriteDuoTone(image, home + "/batch.tif");
                converted.Add(ms_since(start));
            }
            converted.Print("batch conversion of the same file");

            // From the load (what the file chooser's OK calls) to the sharp picture drawn.
            // The image given when it is a JPEG (a photograph decodes slower than the
            // synthetic picture, whose gradients compress to little).
            std::string jpeg = home + "/photo.jpg";
            size_t dot = image.rfind('.');
            std::string extension = dot == std::string::npos ? "" : image.substr(dot);
            bool given = extension == ".jpg" || extension == ".jpeg" || extension == ".JPG";
            if (given)
                jpeg = image;
            if (given || write_photo_jpeg(jpeg, 6000, 4000)) {
                Stats sharp;
                for (int i = 0; i < 7; ++i) {
                    Clock::time_point start = Clock::now();
                    gui.LoadImage(jpeg);
                    // The view shows the coarse picture now.
                    GdkPixbuf *coarse =
                        GDK_PIXBUF(g_object_ref(pixbufview_get_page(PIXBUFVIEW(gui.view), 0)));
                    wait_for_sharp(gui, coarse, false);
                    sharp.Add(ms_since(start));
                    g_object_unref(coarse);
                    // What the job does after the hand-over (letting the image before go)
                    // is not waited for, but is over before the next load.
                    while (gui.CountJobs(JOB_WAITING | JOB_RUNNING) > 0) {
                        drain();
                        g_usleep(500);
                    }
                }
                sharp.Print(given ? "the JPEG: load to sharp picture drawn"
                                  : "24 MP JPEG: load to sharp picture drawn");
                // The machine's pace at this moment: the same file's rows decoded alone.
                Stats serial;
                for (int i = 0; i < 5; ++i) {
                    Clock::time_point start = Clock::now();
                    std::unique_ptr<ImageSource> rows(ISLoadImage(jpeg.c_str()));
                    for (int y = 0; y < rows->height; ++y)
                        rows->GetRow(y);
                    serial.Add(ms_since(start));
                }
                serial.Print("  for comparison: its serial decode alone");
                std::sort(sharp.values.begin(), sharp.values.end());
                printf("%-44s target <= 150 ms: %s\n", "",
                       sharp.values[sharp.values.size() / 2] <= 150 ? "met" : "MISSED");
            }
        }
    }

    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (status == 0 && length > 0) {
        self[length] = 0;
        printf("Peak memory of the window, photo loaded and a control moved (fit zoom):\n");
        report_memory(self, home, 6000, 4000, 0);
        report_memory(self, home, 12000, 8000, 0);
        report_memory(self, home, 17320, 11548, 0);
        // The default budget keeps 170 MP at most; kept, the 200 MP photo costs its 600 MB.
        report_memory(self, home, 17320, 11548, 1024);
    }
    std::string cmd = "rm -rf '" + home + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "gui_bench: could not remove %s\n", home.c_str());
    return status;
}
