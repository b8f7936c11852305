// Fixture for the main-window tests under a virtual X server: the application fixture's
// private configuration (profiles included), test images written as TIFF, the preview the
// full-resolution job should produce, and waiting for it to reach the view.
#ifndef INKPAIR_GUITEST_H
#define INKPAIR_GUITEST_H

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <gtk/gtk.h>
#include "engine/displaytable.h"
#include "app/gui.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "support/pathsupport.h"
#include "tests/fixtures/apptest.h"
#include "tests/widgets/widgettest.h"
#include "widgets/pixbufview.h"

namespace guitest
{

// (x, y) -> 8-bit RGB
typedef std::function<void(int x, int y, uint8_t *rgb)> Pattern;

inline std::string write_image(const std::string &path, int w, int h, Pattern pattern)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pattern(x, y, &rgb[(size_t(y) * w + x) * 3]);
    apptest::write_rgb_tiff(path, w, h, rgb);
    return path;
}

// Every pixel different from its neighbours, so a stretched 256-pixel copy never matches.
inline void busy(int x, int y, uint8_t *rgb)
{
    rgb[0] = uint8_t(x * 37 + y * 11);
    rgb[1] = uint8_t(x * 5 + y * 29);
    rgb[2] = uint8_t(x * y + 3 * x);
}

inline GdkPixbuf *page0(GUI &gui)
{
    return pixbufview_get_page(PIXBUFVIEW(gui.view), 0);
}

inline int active_jobs(GUI &gui)
{
    return gui.CountJobs(JOB_WAITING | JOB_RUNNING);
}

// What the preview job should show: the file through the preview chain on one thread.
inline GdkPixbuf *reference_preview(InkPair &app, const std::string &file,
                                    const DuoToneSettings &settings)
{
    DuoToneSettings copy(settings);
    std::unique_ptr<ImageSource> chain(ISLoadImage(file.c_str()));
    ImageSource *next =
        BuildPreviewChain(app, chain.get(), copy, DisplayTable::Make(app, copy));
    chain.release();
    chain.reset(next);
    return pixbuf_from_imagesource(chain.get(), 255, 255, 255);
}

// The same at the size the view shows the image at now: reduced first, as the working copy
// is, when that is smaller than the image; the image's own size at 100 %.
inline GdkPixbuf *shown_preview(GUI &gui, const std::string &file,
                                const DuoToneSettings &settings)
{
    DuoToneSettings copy(settings);
    std::unique_ptr<ImageSource> chain(ISLoadImage(file.c_str()));
    int w, h;
    pixbufview_get_shown_size(PIXBUFVIEW(gui.view), chain->width, chain->height, &w, &h);
    ImageSource *next = ScaleImageSource(chain.get(), w, h, IS_SCALING_AUTOMATIC);
    chain.release();
    chain.reset(next);
    next = BuildPreviewChain(gui, chain.get(), copy, DisplayTable::Make(gui, copy));
    chain.release();
    chain.reset(next);
    return pixbuf_from_imagesource(chain.get(), 255, 255, 255);
}

inline bool same_pixels(GdkPixbuf *a, GdkPixbuf *b)
{
    if (!a || !b)
        return false;
    int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
    int n = gdk_pixbuf_get_n_channels(a);
    if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b) ||
        n != gdk_pixbuf_get_n_channels(b))
        return false;
    for (int y = 0; y < h; ++y)
        if (memcmp(gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                   gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b), size_t(w) * n))
            return false;
    return true;
}

// Runs the main loop until the view shows something other than `shown` and no preview job
// is left; `shown` must be referenced by the caller, so its address cannot be reused.
inline bool wait_for_full_preview(GUI &gui, GdkPixbuf *shown, int timeout_ms = 30000)
{
    return run_until([&] {
        GdkPixbuf *now = page0(gui);
        return now && now != shown && active_jobs(gui) == 0;
    }, timeout_ms);
}

// Answers the save dialog with its proposed name (checked), then, if the file exists, the
// overwrite question with `overwrite`.
inline void answer_save(const std::string &expected, int overwrite = GTK_RESPONSE_OK)
{
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [=](GtkWidget *w) {
        if (chooser_filename(w) != expected)
            return false;
        EXPECT_STREQ("Please choose a filename for the duotone image...",
                     gtk_window_get_title(GTK_WINDOW(w)));
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
        if (check_file_exists(expected.c_str()))
            answer_later(GTK_TYPE_MESSAGE_DIALOG, respond(overwrite));
        return true;
    });
}

// A reference that follows the view's page 0 until released.
struct Held
{
    explicit Held(GdkPixbuf *p) : pixbuf(p ? GDK_PIXBUF(g_object_ref(p)) : nullptr) {}
    ~Held()
    {
        if (pixbuf)
            g_object_unref(pixbuf);
    }
    GdkPixbuf *pixbuf;
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

}

// The application fixture (private home, configuration and profiles) for window tests.
class GuiTest : public AppTest
{
protected:
    std::string Image(const char *name, int w, int h, guitest::Pattern p = guitest::busy)
    {
        return guitest::write_image(tmp.file(name), w, h, p);
    }
};

#endif
