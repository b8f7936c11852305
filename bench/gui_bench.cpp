// Times the main window on a 24-megapixel photo: a control change until its coarse preview
// is drawn in the view, and the full-resolution preview (the worker's render alone, and a
// change until the render is in the view). Needs an X display: run it under
// tests/run-xvfb.sh. Usage: gui_bench [image] [changes]; without an image a 6000 x 4000
// photo-like TIFF is made in a temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <gtk/gtk.h>
#include <tiffio.h>
#include "app/gui.h"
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
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int grain = int((seed >> 24) % 9) - 4;
            int r = 255 * x / w + grain, g = 255 * y / h + grain, b = 255 - 255 * (x + y) / (w + h) + grain;
            row[size_t(x) * 3] = (unsigned char)std::min(255, std::max(0, r));
            row[size_t(x) * 3 + 1] = (unsigned char)std::min(255, std::max(0, g));
            row[size_t(x) * 3 + 2] = (unsigned char)std::min(255, std::max(0, b));
        }
        if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0) {
            TIFFClose(tiff);
            return false;
        }
    }
    TIFFClose(tiff);
    return true;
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
        Clock::time_point start = Clock::now();
        gui.LoadImage(image);
        draw_now();
        if (!gui.reducedimage) {
            fprintf(stderr, "gui_bench: can't load %s\n", image.c_str());
            status = 1;
        } else {
            printf("Image %d x %d (%.1f MP); loading with the first coarse preview: %.0f ms\n",
                   gui.imagewidth, gui.imageheight, gui.imagewidth * double(gui.imageheight) / 1e6,
                   ms_since(start));

            Stats handler, total;
            for (int i = 1; i <= changes; ++i) {
                start = Clock::now();
                gtk_range_set_value(GTK_RANGE(gui.hue), (i * 37) % 360);
                handler.Add(ms_since(start));
                draw_now();
                total.Add(ms_since(start));
            }
            handler.Print("change -> coarse preview built (handler)");
            total.Print("change -> coarse preview drawn in the view");

            // The last change's job: it pauses 250 ms, renders, and hands the result over.
            start = Clock::now();
            gtk_range_set_value(GTK_RANGE(gui.hue), 200);
            // Held, so a new pixbuf cannot take its address.
            GdkPixbuf *coarse = GDK_PIXBUF(g_object_ref(pixbufview_get_page(PIXBUFVIEW(gui.view), 0)));
            while (pixbufview_get_page(PIXBUFVIEW(gui.view), 0) == coarse ||
                   gui.CountJobs(JOB_WAITING | JOB_RUNNING) > 0) {
                drain();
                g_usleep(1000);
            }
            draw_now();
            printf("%-44s %7.0f ms (250 ms of it the pause)\n",
                   "change -> full-resolution preview drawn", ms_since(start));
            g_object_unref(coarse);

            // The render as the worker does it, here on one thread, and its pixbuf.
            start = Clock::now();
            DuoToneSettings settings(gui.settings);
            std::unique_ptr<ImageSource> chain(ISLoadImage(image.c_str()));
            ImageSource *next = gui.BuildDuoTone(chain.get(), settings);
            chain.release();
            chain.reset(next);
            next = gui.ConvertToDisplay(chain.get());
            chain.release();
            CachedImage rendered((RefCountPointer<ImageSource>(next)));
            printf("%-44s %7.0f ms\n", "full-resolution render (read, chain, cache)", ms_since(start));
            start = Clock::now();
            std::unique_ptr<ImageSource> source(rendered.GetImageSource());
            GdkPixbuf *pixbuf = pixbuf_from_imagesource(source.get(), 255, 255, 255);
            printf("%-44s %7.0f ms\n", "full-resolution pixbuf (GTK thread)", ms_since(start));
            if (pixbuf)
                g_object_unref(pixbuf);
        }
    }
    std::string cmd = "rm -rf '" + home + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "gui_bench: could not remove %s\n", home.c_str());
    return status;
}
