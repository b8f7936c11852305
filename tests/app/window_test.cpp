// The main window's viewing aids and habits under a virtual X server: zoom by keys and wheel
// with the scale in the status line, 1:1 pixels, plate views, the original, the ink readout,
// the keys and the About dialog, reset, tooltips and mnemonics, the title, and what the
// window remembers across a restart.
#include "tests/app/guitest.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <gdk/gdkkeysyms.h>
#include "app/coloursettingsdialog.h"
#include "app/window/inkreadout.h"
#include "app/window/originalview.h"
#include "app/window/presetbar.h"
#include "app/window/slidercontrol.h"
#include "app/window/undo.h"
#include "app/window/inkmenu.h"
#include "app/window/windowcontrols.h"
#include "app/window/windowkeys.h"
#include "app/window/windowstate.h"
#include "imagesource/cachedimage.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "widgets/statusline.h"

using namespace guitest;

namespace
{

// A key as the X server would deliver it to the window.
void key(GUI &gui, guint keyval, guint state = 0, bool press = true)
{
    // Without a state no modifier is held, and press = false sends the release that ends a held
    // key.
    key_event(gui.window, keyval, state, press);
}

// Takes a widget and hands the event straight to GTK, so the real pointer stays where it is; the
// coordinates are those of the widget's window.
void scroll(GtkWidget *widget, int x, int y, GdkScrollDirection direction)
{
    GdkEvent *ev = gdk_event_new(GDK_SCROLL);
    // gdk_event_free drops a reference on the event's window, so one is taken here; without it the
    // widget's window would lose a reference at each call.
    ev->scroll.window = GDK_WINDOW(g_object_ref(widget->window));
    ev->scroll.send_event = TRUE;
    ev->scroll.x = x;
    ev->scroll.y = y;
    ev->scroll.direction = direction;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    settle();
}

std::string zoom_text(GUI &gui)
{
    return statusline_get_zoom(STATUSLINE(gui.status));
}

std::string readout(GUI &gui)
{
    return statusline_get_readout(STATUSLINE(gui.status));
}

bool ready(GUI &gui)
{
    return run_until([&] {
        // A widget has a tiny allocation until it is laid out, so being mapped is not enough: the
        // zoom and pointer tests need the view's real size.
        return gtk_widget_get_mapped(gui.view) && gui.view->allocation.width > 200;
    });
}

// Left half black, right half pure red, with a one-pixel white column at x = 100 that the
// 256-pixel working copy cannot hold.
void patches(int x, int, uint8_t *rgb)
{
    // The row is not used, so each column has one colour from top to bottom and the tests may
    // sample at any height, such as row 150.
    bool red = x >= 200;
    bool white = x == 100;
    rgb[0] = red || white ? 255 : 0;
    rgb[1] = white ? 255 : 0;
    rgb[2] = white ? 255 : 0;
}

struct RGB
{
    int r, g, b;
};

RGB pixel_of(GdkPixbuf *pb, int x, int y)
{
    // There is no range check: x and y must lie inside the pixbuf. An alpha channel, if there is
    // one, is passed over by the channel count and not returned.
    const guint8 *p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) +
                      x * gdk_pixbuf_get_n_channels(pb);
    return RGB{ p[0], p[1], p[2] };
}

// The pixel of a w x h image's (x, y) in a picture of it at any size (a coarse one).
RGB image_pixel(GdkPixbuf *pb, int w, int h, int x, int y)
{
    // Multiplies before dividing, to keep whole-number precision: in a 256 x 192 picture of a 400
    // x 300 image, (300, 150) is read at (192, 96).
    return pixel_of(pb, x * gdk_pixbuf_get_width(pb) / w, y * gdk_pixbuf_get_height(pb) / h);
}

bool paper(RGB c)
{
    // The limits leave room for colour conversion and scaling. A middle grey is neither paper nor
    // dark, so a half-printed patch fails both.
    return c.r > 235 && c.g > 235 && c.b > 235;
}
bool dark(RGB c)
{
    return c.r < 90 && c.g < 90 && c.b < 90;
}
bool reddish(RGB c)
{
    // Blue is not looked at; red against green is enough to tell the red patch from paper and from
    // black.
    return c.r > 170 && c.g < 120;
}

// Where picture pixel (x, y) is on screen at 1:1 for a picture smaller than the view.
void centred(GUI &gui, int x, int y, int &sx, int &sy)
{
    // Half the room left over is the margin: in a view 800 wide a picture of 400 starts at 200, so
    // x = 50 is at 250 and x = -10 at 190, just outside the picture.
    sx = (gui.view->allocation.width - gui.imagewidth) / 2 + x;
    sy = (gui.view->allocation.height - gui.imageheight) / 2 + y;
}

std::string config_text(const std::string &path)
{
    return apptest::read_text(path);
}

}

class WindowTest : public GuiTest
{
};

// Runs through the zoom keys, the wheel and the right click in one window, with the status line's
// text as the witness of each change.
TEST_F(WindowTest, KeysAndWheelZoomAndTheStatusLineShowsTheScale)
{
    std::string file = Image("busy.tif", 1200, 900);
    GUI gui;
    ASSERT_TRUE(ready(gui));
    EXPECT_EQ(std::string(PIXBUFVIEW(gui.view)->emptytext),
              "Open a photo (Ctrl+O) or drop it here");
    // Nothing to zoom yet.
    key(gui, GDK_1);
    EXPECT_EQ("", zoom_text(gui));
    key(gui, GDK_0);
    gui.LoadImage(file);
    settle();
    // The percentage after "Fit (" depends on the window's size, so just the start of the text is
    // compared.
    EXPECT_EQ(0u, zoom_text(gui).find("Fit ("));

    // The cases build on each other: 100, 150, 200, back to 150, then fit. Changing their order
    // changes what each must show; a null text stands for fit.
    struct Case
    {
        const char *name;
        guint keyval;
        const char *shown;
    } cases[] = {
        { "1 is 100 %", GDK_1, "100 %" },
        { "+ is the next step", GDK_plus, "150 %" },
        { "keypad + too", GDK_KP_Add, "200 %" },
        { "- goes back", GDK_minus, "150 %" },
        { "0 fits", GDK_0, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        key(gui, c.keyval);
        if (c.shown) {
            EXPECT_EQ(c.shown, zoom_text(gui));
        } else {
            EXPECT_EQ(0u, zoom_text(gui).find("Fit ("));
            EXPECT_TRUE(pixbufview_get_scale_to_fit(PIXBUFVIEW(gui.view)));
        }
    }
    // From fit, "-" takes the largest step below the fitted scale.
    double fit = pixbufview_get_zoom(PIXBUFVIEW(gui.view));
    key(gui, GDK_minus);
    double below = pixbufview_get_zoom(PIXBUFVIEW(gui.view));
    EXPECT_LT(below, fit);
    // No step may lie strictly between the new zoom and the fitted one, which together with the
    // check above makes it the nearest step below, whatever size the window has.
    for (int i = 0; i < pixbufview_zoom_step_count; ++i)
        EXPECT_FALSE(pixbufview_zoom_steps[i] > below && pixbufview_zoom_steps[i] < fit);

    // The wheel from 100 %.
    key(gui, GDK_1);
    scroll(gui.view, 100, 100, GDK_SCROLL_UP);
    EXPECT_EQ("150 %", zoom_text(gui));
    scroll(gui.view, 100, 100, GDK_SCROLL_UP);
    EXPECT_EQ("200 %", zoom_text(gui));
    scroll(gui.view, 100, 100, GDK_SCROLL_DOWN);
    EXPECT_EQ("150 %", zoom_text(gui));
    // The right-click toggle still switches between fit and 1:1.
    button(gui.view->window, 50, 50, 3, true);
    button(gui.view->window, 50, 50, 3, false);
    EXPECT_EQ(0u, zoom_text(gui).find("Fit ("));
    button(gui.view->window, 50, 50, 3, true);
    button(gui.view->window, 50, 50, 3, false);
    // The second right click goes to 1:1, not back to the 150 % that was shown before the first.
    EXPECT_EQ("100 %", zoom_text(gui));
}

// Compares twice: the page with a separately made reference for all its pixels, then the screen
// with the page at sampled positions, so an error in rendering is told apart from one in drawing.
TEST_F(WindowTest, OneShowsThePicturePixelForPixel)
{
    std::string file = Image("busy.tif", 1500, 1100);
    GUI gui;
    ASSERT_TRUE(ready(gui));
    gui.LoadImage(file);
    Held coarse(page0(gui));
    ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
    // Fitted, the picture is made at the size shown, far below the image's.
    ASSERT_LT(gdk_pixbuf_get_width(page0(gui)), 1500);
    key(gui, GDK_1);
    // At 100 % it is made again at the image's size: pixel for pixel what is saved.
    ASSERT_TRUE(run_until([&] {
        // Both conditions are needed: the width tells that the new page is in, and no active job
        // that none will replace it during the comparison.
        return gdk_pixbuf_get_width(page0(gui)) == 1500 && active_jobs(gui) == 0;
    }));
    // The reference is made apart from the window's page with the same file and settings, and is
    // the test's to free.
    GdkPixbuf *expected = reference_preview(gui, file, gui.settings);
    EXPECT_TRUE(same_pixels(page0(gui), expected));
    g_object_unref(expected);
    settle();
    PixbufView *view = PIXBUFVIEW(gui.view);
    GdkPixbuf *shot = screenshot(gui.view->window);
    GdkPixbuf *page = page0(gui);
    // The picture is larger than the view both ways: it fills it from the pan offsets,
    // which drawing kept inside the picture.
    int w = gui.view->allocation.width, h = gui.view->allocation.height;
    // The sampling below adds the pan offsets and has no range check, so the picture must be
    // larger than the view in both directions.
    ASSERT_LT(w, 1500);
    ASSERT_LT(h, 1100);
    int mismatches = 0;
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 5) {
            RGB s = pixel_of(shot, x, y);
            RGB p = pixel_of(page, x + view->xoffset, y + view->yoffset);
            mismatches += s.r != p.r || s.g != p.g || s.b != p.b;
        }
    EXPECT_EQ(0, mismatches);
    // Centred on the picture's middle.
    EXPECT_NEAR(750 - w / 2, view->xoffset, 1);
    EXPECT_NEAR(550 - h / 2, view->yoffset, 1);
    g_object_unref(shot);
}

// The photo without the duotone, reduced first when w x h is below its size.
GdkPixbuf *original_of(GUI &gui, const std::string &file, int w, int h)
{
    // Each stage takes over the one before it. The old pointer is released after the call that
    // wraps it, and then the new stage is held; a reset without the release would delete a source
    // still being read. The pixbuf returned is the caller's to free.
    std::unique_ptr<ImageSource> chain(ISLoadImage(file.c_str()));
    // Just the width decides. Asked for 1500 x 1100 of a 1500-wide image, the chain is left as it
    // is and gives the full picture.
    if (w < chain->width) {
        ImageSource *next = ScaleImageSource(chain.get(), w, h, IS_SCALING_AUTOMATIC);
        chain.release();
        chain.reset(next);
    }
    ImageSource *next = original_to_display(&gui, chain.get());
    chain.release();
    chain.reset(next);
    return pixbuf_from_imagesource(chain.get(), 255, 255, 255);
}

// Follows page 0, the duotone, and page 1, the original, through fit, 100 % and fit again, and
// compares each with a picture made outside the window.
TEST_F(WindowTest, FittedBothPicturesAreMadeAtTheSizeShownAndAt100PercentAtTheImages)
{
    std::string file = Image("busy.tif", 1500, 1100);
    GUI gui;
    ASSERT_TRUE(ready(gui));
    gui.LoadImage(file);
    gtk_range_set_value(GTK_RANGE(gui.hue), 70);
    // The hue change starts new work, so the page is final once no job is active.
    ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0; }));
    PixbufView *view = PIXBUFVIEW(gui.view);
    int w, h;
    // The size the view gives a 1500 x 1100 picture now; the references below and the return to
    // fit are measured against it.
    pixbufview_get_shown_size(view, 1500, 1100, &w, &h);
    ASSERT_LT(w, 1500);
    GdkPixbuf *expected = shown_preview(gui, file, gui.settings);
    EXPECT_TRUE(same_pixels(page0(gui), expected));
    g_object_unref(expected);

    // The original, shown, follows the same way: the size shown, then the image's.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gui.windowcontrols->original), TRUE);
    GdkPixbuf *fitted = original_of(gui, file, w, h);
    // Turning the toggle on shows an original at once, and the one of the right size comes later,
    // so the page is polled until it equals the reference.
    EXPECT_TRUE(run_until([&] {
        return same_pixels(pixbufview_get_page(view, 1), fitted) && active_jobs(gui) == 0;
    }));
    g_object_unref(fitted);
    key(gui, GDK_1);
    GdkPixbuf *full = original_of(gui, file, 1500, 1100);
    EXPECT_TRUE(run_until([&] {
        return same_pixels(pixbufview_get_page(view, 1), full) && active_jobs(gui) == 0;
    }));
    g_object_unref(full);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gui.windowcontrols->original), FALSE);
    EXPECT_EQ(0, view->currentpage);
    // The duotone was made at the image's size too, although the original covered it when the zoom
    // changed.
    expected = reference_preview(gui, file, gui.settings);
    EXPECT_TRUE(run_until([&] { return same_pixels(page0(gui), expected); }));
    g_object_unref(expected);

    // Back to fit, the pictures of the image's size give way to ones of the size shown;
    // the original put away goes, and comes back at the size shown.
    key(gui, GDK_0);
    EXPECT_TRUE(run_until([&] {
        return gdk_pixbuf_get_width(page0(gui)) == w && active_jobs(gui) == 0;
    }));
    // Page 1 is empty after the return to fit, so the original compared below must have been made
    // anew and cannot be the one from 100 %.
    EXPECT_EQ(nullptr, pixbufview_get_page(view, 1));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gui.windowcontrols->original), TRUE);
    fitted = original_of(gui, file, w, h);
    EXPECT_TRUE(run_until([&] {
        return same_pixels(pixbufview_get_page(view, 1), fitted) && active_jobs(gui) == 0;
    }));
    g_object_unref(fitted);
}

// Switches the plate view and tests a black and a red patch first in the coarse preview, then in
// the full one, and last in a saved file.
TEST_F(WindowTest, PlateViewsShowOneInkInBothPreviewsAndFilesKeepBoth)
{
    std::string file = Image("patches.tif", 400, 300, patches);
    GUI gui;
    ASSERT_TRUE(ready(gui));
    gui.LoadImage(file);
    // Each case holds one test for the black patch and one for the red. Pure red has no black ink,
    // so on the black plate its patch is bare paper, and on the colour plate the black patch is.
    struct Case
    {
        const char *name;
        int plate;
        bool (*onblack)(RGB);
        bool (*onred)(RGB);
    } cases[] = {
        { "black plate", DUOTONE_PLATE_BLACK, dark, paper },
        { "colour plate", DUOTONE_PLATE_COLOUR, paper, reddish },
        { "both inks", DUOTONE_PLATE_BOTH, dark, reddish },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old page is held while pointers are compared: once freed, its address could be given
        // to the next pixbuf and a new page would look like the old one.
        Held before(page0(gui));
        gtk_combo_box_set_active(GTK_COMBO_BOX(gui.windowcontrols->plate), c.plate);
        EXPECT_EQ(c.plate, gui.settings.GetPlate());
        // The coarse preview at once, then the full one.
        Held coarse(page0(gui));
        // Nothing runs the main loop between setting the combo box and this line, so the new page
        // must have been made within its change handler.
        ASSERT_NE(before.pixbuf, coarse.pixbuf);
        EXPECT_TRUE(c.onblack(image_pixel(coarse.pixbuf, 400, 300, 50, 150)));
        EXPECT_TRUE(c.onred(image_pixel(coarse.pixbuf, 400, 300, 300, 150)));
        ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
        // The full page is read at the image's own coordinates, for a 400 x 300 picture fits in
        // the view without being reduced.
        EXPECT_TRUE(c.onblack(pixel_of(page0(gui), 50, 150)));
        EXPECT_TRUE(c.onred(pixel_of(page0(gui), 300, 150)));
        GdkPixbuf *expected = reference_preview(gui, file, gui.settings);
        EXPECT_TRUE(same_pixels(page0(gui), expected));
        g_object_unref(expected);
    }

    // Saved while the colour plate is shown, the file has both inks.
    gtk_combo_box_set_active(GTK_COMBO_BOX(gui.windowcontrols->plate), DUOTONE_PLATE_COLOUR);
    // The proposed name is the image's with "-duotone" added, in the image's folder.
    std::string target = tmp.file("patches-duotone.tif");
    // Answered once the chooser holds the proposed name, or it would refuse the answer.
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        if (chooser_filename(w) != target)
            return false;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
        return true;
    });
    // The answer has to be arranged before the key, because the file is read right after it with
    // no wait between.
    key(gui, GDK_s, GDK_CONTROL_MASK);
    apptest::TIFFContents saved = apptest::read_tiff(target);
    ASSERT_EQ(400u, saved.width);
    // Four samples a pixel in the order cyan, magenta, yellow, black: the black patch starts at
    // (150 * 400 + 50) * 4 = 240200, and index 3 is its black ink.
    const uint8_t *black = &saved.pixels[(150 * 400 + 50) * 4];
    const uint8_t *red = &saved.pixels[(150 * 400 + 300) * 4];
    EXPECT_EQ(255, black[3]);
    // The red patch has full magenta and no black, and the black patch its full black although
    // that plate was hidden, so the plate view does not reach the file.
    EXPECT_EQ(255, red[1]);
    EXPECT_EQ(0, red[3]);
    // Saving leaves the view on the plate the user chose.
    EXPECT_EQ(DUOTONE_PLATE_COLOUR, gui.settings.GetPlate());
}

// Runs once with the working copy alone and once with the decoded image kept. The second pass goes
// on with the real pointer, which needs the picture at 1:1.
TEST_F(WindowTest, TheReadoutGivesThePatchInksFromTheDecodedImageElseTheWorkingCopy)
{
    std::string file = Image("patches.tif", 400, 300, patches);
    // Without memory for the decoded image the 256-pixel working copy answers, and it has
    // lost the thin white column; the decoded image has every pixel.
    for (bool kept : { false, true }) {
        SCOPED_TRACE(kept ? "decoded image kept" : "no memory to keep it");
        // The cache size is set before the window is made, and each pass makes a window of its
        // own.
        WriteConfig(kept ? "" : "\n[Preview]\nPreviewCacheMB=0\n");
        GUI gui;
        ASSERT_TRUE(ready(gui));
        gui.LoadImage(file);
        PixbufView *view = PIXBUFVIEW(gui.view);
        // Writes the position into the view and emits its signal by hand, so a picture coordinate
        // can be asked for directly, without working out where it is on screen.
        auto at = [&](int x, int y) {
            view->mouse_x = x;
            view->mouse_y = y;
            view->mouse_inside = TRUE;
            g_signal_emit_by_name(gui.view, "mousemove");
            return readout(gui);
        };
        EXPECT_EQ("Black 100 %  Ink 0 %  Total 100 %", at(50, 150));
        // One line serves both passes: with the decoded image column 100 must read as bare paper,
        // and with the working copy it must not, as the black around it is mixed in.
        EXPECT_EQ(kept, at(100, 150) == "Black 0 %  Ink 0 %  Total 0 %");
        // A lower grey contrast changes the readout at once.
        gtk_range_set_value(GTK_RANGE(gui.greycontrast), 0.5);
        // Half the contrast halves the full black: 100 % becomes 50 %, and the total with it.
        EXPECT_EQ("Black 50 %  Ink 0 %  Total 50 %", at(50, 150));
        gtk_range_set_value(GTK_RANGE(gui.greycontrast), 1.0);
        // The rest reads the thin white column under the real pointer, which the working copy
        // cannot give.
        if (!kept)
            continue;

        // The real pointer over the picture at 1:1; the default red ink normalised is
        // M 100 %, Y 83 %.
        key(gui, GDK_1);
        struct Case
        {
            const char *name;
            int x, y;
            const char *shown;
        } cases[] = {
            { "off the picture", -10, 150, "" },
            { "black", 50, 150, "Black 100 %  Ink 0 %  Total 100 %" },
            { "the thin white column", 100, 150, "Black 0 %  Ink 0 %  Total 0 %" },
            { "red", 300, 150, "Black 0 %  Ink 100 %  Total 183 %" },
        };
        // The total adds all inks: for the red patch 0 black + 100 magenta + 83 yellow = 183. The
        // view's own coordinate is compared as well, except off the picture.
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            int sx, sy;
            centred(gui, c.x, c.y, sx, sy);
            pointer_to(gui.view->window, sx, sy);
            EXPECT_EQ(c.shown, readout(gui));
            if (*c.shown) {
                EXPECT_EQ(c.x, pixbufview_get_mouse_x(view));
            }
        }

        // Under a still pointer the readout follows a slider and a zoom.
        int sx, sy;
        centred(gui, 50, 150, sx, sy);
        pointer_to(gui.view->window, sx, sy);
        ASSERT_EQ("Black 100 %  Ink 0 %  Total 100 %", readout(gui));
        // No pointer event is sent from here on, so each new readout must come from the change of
        // the setting itself.
        gtk_range_set_value(GTK_RANGE(gui.greycontrast), 0.5);
        EXPECT_EQ("Black 50 %  Ink 0 %  Total 50 %", readout(gui));
        gtk_range_set_value(GTK_RANGE(gui.greycontrast), 1.0);
        EXPECT_EQ("Black 100 %  Ink 0 %  Total 100 %", readout(gui));
        key(gui, GDK_plus);
        settle();
        // The enlarged picture has moved under the pointer, so another picture pixel is there now;
        // its position is taken from the view.
        int mx = pixbufview_get_mouse_x(view), my = pixbufview_get_mouse_y(view);
        EXPECT_NE(50, mx);
        // Kept before at() is called, as that writes a new readout. If both texts agree, the zoom
        // had refreshed the readout by itself.
        std::string shown = readout(gui);
        EXPECT_EQ(at(mx, my), shown);
    }
}

// Holds the key, lets it repeat, releases it, then does the same comparison with the toggle, where
// the full-resolution original has time to arrive.
TEST_F(WindowTest, TheOriginalShowsThePhotoWhileTheKeyIsHeldOrTheToggleIsDown)
{
    std::string file = Image("patches.tif", 400, 300, patches);
    GUI gui;
    ASSERT_TRUE(ready(gui));
    gui.LoadImage(file);
    // On the black plate the red patch is paper, so red on screen can come from the original
    // alone.
    gtk_combo_box_set_active(GTK_COMBO_BOX(gui.windowcontrols->plate), DUOTONE_PLATE_BLACK);
    PixbufView *view = PIXBUFVIEW(gui.view);
    // At once the working copy, which the view enlarges.
    GdkPixbuf *expected = original_picture(&gui, gui.reducedimage, gui.reducedimage->width,
                                           gui.reducedimage->height);

    key(gui, GDK_backslash);
    EXPECT_EQ(1, view->currentpage);
    EXPECT_TRUE(same_pixels(pixbufview_get_page(view, 1), expected));
    // The page is declared at the image's size although its pixbuf is the smaller working copy;
    // the view scales from one to the other.
    int pagewidth = 0, pageheight = 0;
    pixbufview_get_page_size(view, 1, &pagewidth, &pageheight);
    EXPECT_EQ(400, pagewidth);
    EXPECT_EQ(300, pageheight);
    // The photo's red, not the black plate's paper.
    EXPECT_TRUE(reddish(image_pixel(pixbufview_get_page(view, 1), 400, 300, 300, 150)));
    // The key's own repeat (a release and a press of one time) keeps the original without
    // a flash of the duotone: the page never changes.
    int switches = 0;
    // The plus sign turns the lambda into a plain function pointer for G_CALLBACK. It cannot
    // capture, so the counter travels as the signal's data.
    gulong counter = g_signal_connect(gui.view, "zoomed", G_CALLBACK(+[](GtkWidget *, gpointer d) {
        ++*static_cast<int *>(d);
    }), &switches);
    for (bool press : { false, true }) {
        GdkEvent *ev = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
        ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gui.window)));
        ev->key.send_event = TRUE;
        // Both events carry the same time, as in a repeat, and both are queued before the main
        // loop runs, so the press is already waiting when the release is handled.
        ev->key.time = 4242;
        ev->key.keyval = GDK_backslash;
        gdk_event_put(ev);
        // gdk_event_put queues a copy, so this one is still the test's to free.
        gdk_event_free(ev);
    }
    settle();
    // Taken off before the real release below, which does switch the page.
    g_signal_handler_disconnect(gui.view, counter);
    EXPECT_EQ(0, switches);
    EXPECT_EQ(1, view->currentpage);
    EXPECT_STREQ("Original", pixbufview_get_label(view));
    // A release with no press behind it ends the hold: the duotone is back and the label is gone.
    key(gui, GDK_backslash, 0, false);
    EXPECT_EQ(0, view->currentpage);
    EXPECT_EQ(nullptr, pixbufview_get_label(view));

    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gui.windowcontrols->original), TRUE);
    EXPECT_EQ(1, view->currentpage);
    EXPECT_STREQ("Original", pixbufview_get_label(view));
    // Then the full-resolution original replaces the stretched working copy.
    GdkPixbuf *full = nullptr;
    {
        std::unique_ptr<ImageSource> chain(ISLoadImage(file.c_str()));
        ImageSource *next = original_to_display(&gui, chain.get());
        chain.release();
        chain.reset(next);
        full = pixbuf_from_imagesource(chain.get(), 255, 255, 255);
    }
    // Proves that the two originals differ; if they were equal, the wait below would succeed on
    // the working copy and show nothing.
    EXPECT_FALSE(same_pixels(full, expected));
    EXPECT_TRUE(run_until([&] { return same_pixels(pixbufview_get_page(view, 1), full); },
                          30000));
    g_object_unref(full);
    // Previews keep arriving on their own page meanwhile.
    gtk_range_set_value(GTK_RANGE(gui.hue), 40);
    EXPECT_EQ(1, view->currentpage);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gui.windowcontrols->original), FALSE);
    EXPECT_EQ(0, view->currentpage);
    g_object_unref(expected);
}

// Opens three dialogs in turn. Each answer is arranged before its key is sent, and writes what it
// saw into locals that are checked once the dialog is closed.
TEST_F(WindowTest, ControlKeysOpenTheDialogsAndF1TellsVersionKeysAndPaths)
{
    std::string folder = tmp.file("photos");
    ASSERT_TRUE(create_path(folder.c_str()));
    // The photo is loaded from a folder of its own, and the chooser is expected to open there.
    std::string file = Image("photos/first.tif", 60, 40);
    GUI gui;
    ASSERT_TRUE(ready(gui));
    gui.LoadImage(file);

    std::string title, current, filter;
    std::vector<std::string> filters;
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        title = gtk_window_get_title(GTK_WINDOW(w));
        current = chooser_folder(w);
        // The chooser reaches its folder after it is shown; a busy machine shows the gap.
        if (current != folder)
            return false;
        // The list is the caller's but the filters in it are not, so the list alone is freed.
        GSList *list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(w));
        for (GSList *l = list; l; l = l->next)
            filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(l->data)));
        g_slist_free(list);
        filter = gtk_file_filter_get_name(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(w)));
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        return true;
    });
    key(gui, GDK_o, GDK_CONTROL_MASK);
    EXPECT_EQ("Load image...", title);
    EXPECT_EQ(folder, current);
    EXPECT_EQ((std::vector<std::string>{ "Images", "All files" }), filters);
    EXPECT_EQ("Images", filter);

    std::string settingstitle;
    answer_later(GTK_TYPE_DIALOG, [&](GtkWidget *w) {
        settingstitle = gtk_window_get_title(GTK_WINDOW(w));
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        return true;
    });
    key(gui, GDK_comma, GDK_CONTROL_MASK);
    EXPECT_EQ("Setup colour options...", settingstitle);

    std::string about;
    // One set of x positions for each column: equal positions fall together, so a set of one means
    // that the column is aligned.
    std::set<int> columnx[2];
    std::vector<std::string> keys;
    answer_later(GTK_TYPE_DIALOG, [&](GtkWidget *w) {
        about = gtk_window_get_title(GTK_WINDOW(w));
        // Keys and actions in a table: each column starts at one place.
        std::function<GtkWidget *(GtkWidget *)> find_table = [&](GtkWidget *c) -> GtkWidget * {
            // Searches the dialog depth first and stops at the first table. It is a std::function
            // because a lambda cannot call itself by name.
            if (GTK_IS_TABLE(c))
                return c;
            GtkWidget *found = nullptr;
            if (GTK_IS_CONTAINER(c)) {
                GList *children = gtk_container_get_children(GTK_CONTAINER(c));
                for (GList *l = children; l && !found; l = l->next)
                    found = find_table(GTK_WIDGET(l->data));
                g_list_free(children);
            }
            return found;
        };
        GtkWidget *table = find_table(w);
        // A width of 1 means the table is not laid out yet, and its cells would all seem to start
        // at one place; the answer waits for real positions.
        if (!table || table->allocation.width <= 1)
            return false;
        GList *cells = gtk_container_get_children(GTK_CONTAINER(table));
        for (GList *l = cells; l; l = l->next) {
            // The property is an unsigned integer written through a variable argument list, where
            // the compiler does not check the type, so it has to match here.
            guint left = 0;
            gtk_container_child_get(GTK_CONTAINER(table), GTK_WIDGET(l->data), "left-attach",
                                    &left, nullptr);
            // The column number is the index, so the table may have two columns and no more.
            columnx[left].insert(GTK_WIDGET(l->data)->allocation.x);
            if (left == 0)
                keys.push_back(gtk_label_get_text(GTK_LABEL(l->data)));
        }
        g_list_free(cells);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        return true;
    });
    key(gui, GDK_F1);
    EXPECT_EQ("About InkPair", about);
    EXPECT_EQ(1u, columnx[0].size());
    EXPECT_EQ(1u, columnx[1].size());
    for (const char *k : { "Ctrl+Z", "Drag the picture", "Right-click", "Double-click a label" })
        EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), k)) << k;
    std::string text = about_text(gui.configfilename);
    for (const std::string &part : { std::string("InkPair " INKPAIR_VERSION), std::string("Ctrl+O"),
                                     std::string("Ctrl+W"), std::string("F1"), ConfigFileName(),
                                     tmp.file("home") + "/.inkpair_errorlog" }) {
        SCOPED_TRACE(part);
        EXPECT_NE(std::string::npos, text.find(part));
    }
}

// Changes two scales, the ink's colour and its name, then puts back one scale by its label and the
// rest by Reset.
TEST_F(WindowTest, ResetAndADoubleClickedLabelPutSettingsBack)
{
    GUI gui;
    ASSERT_TRUE(ready(gui));
    gtk_range_set_value(GTK_RANGE(gui.hue), 90);
    gtk_range_set_value(GTK_RANGE(gui.greygamma), 2.0);
    GdkColor c = { 0, 0, 40000, 65535 };
    gtk_color_button_set_color(GTK_COLOR_BUTTON(gui.colour), &c);
    // Setting the colour from code does not emit "color-set", which GTK keeps for a choice by the
    // user, so the handler is called by emitting it.
    g_signal_emit_by_name(gui.colour, "color-set");
    gtk_entry_set_text(GTK_ENTRY(gui.presetbar->inkname), "Teal");

    // A double click on "Grey gamma" resets that scale alone.
    GtkWidget *label = GTK_WIDGET(g_object_get_data(G_OBJECT(gui.greygamma), "inkpair-label"));
    // The scale carries its label as object data under this key; the name has to stay the same
    // where it is set.
    ASSERT_NE(nullptr, label);
    GdkEvent *ev = gdk_event_new(GDK_2BUTTON_PRESS);
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(label)));
    ev->button.button = 1;
    gtk_widget_event(label, ev);
    gdk_event_free(ev);
    EXPECT_DOUBLE_EQ(1.0, gui.settings.GetGreyGamma());
    // The hue keeps its 90, so the double click reached just the scale its label belongs to.
    EXPECT_EQ(90, gui.settings.GetHueRotation());

    gtk_button_clicked(GTK_BUTTON(gui.windowcontrols->reset));
    DuoToneSettings defaults;
    EXPECT_EQ(0, gui.settings.GetHueRotation());
    // The settings and the controls are compared separately, since Reset has to bring both back.
    EXPECT_DOUBLE_EQ(0, gtk_range_get_value(GTK_RANGE(gui.hue)));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(defaults.GetColour()[i], gui.settings.GetColour()[i]);
    EXPECT_EQ("Ink", gui.settings.GetInkName());
    EXPECT_STREQ("Ink", gtk_entry_get_text(GTK_ENTRY(gui.presetbar->inkname)));
}

// Reads properties alone, so it needs no wait for the window to be laid out. A new control has to
// be added to these lists by hand.
TEST_F(WindowTest, EveryButtonHasAMnemonicAndEveryControlATooltip)
{
    GUI gui;
    GtkWidget *buttons[] = { gui.loadbutton, gui.savebutton, gui.settingsbutton,
                             gui.windowcontrols->reset, gui.windowcontrols->original,
                             gui.presetbar->savebutton, gui.presetbar->deletebutton,
                             gui.inkmenu->button };
    for (GtkWidget *b : buttons) {
        SCOPED_TRACE(gtk_button_get_label(GTK_BUTTON(b)));
        // Both are needed: without use-underline GTK draws the underscore as text, and without an
        // underscore there is no letter to press.
        EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(b)));
        EXPECT_NE(nullptr, strchr(gtk_button_get_label(GTK_BUTTON(b)), '_'));
    }
    GtkWidget *controls[] = { gui.loadbutton, gui.savebutton, gui.settingsbutton, gui.hue,
                              gui.greygamma, gui.greycontrast, gui.colourgamma,
                              gui.colourcontrast, gui.colour, gui.view, gui.windowcontrols->plate,
                              gui.windowcontrols->original, gui.windowcontrols->reset,
                              gui.presetbar->combo, gui.presetbar->savebutton,
                              gui.presetbar->deletebutton, gui.presetbar->inkname,
                              gui.inkmenu->button, slider_control_spin(gui.hue),
                              slider_control_spin(gui.colourcontrast) };
    for (GtkWidget *w : controls) {
        gchar *tip = gtk_widget_get_tooltip_text(w);
        EXPECT_TRUE(tip && *tip) << G_OBJECT_TYPE_NAME(w);
        // The tooltip text is a copy made for the caller; where there is none it is null, which
        // g_free accepts.
        g_free(tip);
    }
}

TEST_F(WindowTest, TheTitleNamesTheFile)
{
    std::string file = Image("photo.tif", 40, 30);
    GUI gui;
    EXPECT_STREQ("InkPair " INKPAIR_VERSION, gtk_window_get_title(GTK_WINDOW(gui.window)));
    gui.LoadImage(file);
    // The title has the file's name without its folder.
    EXPECT_STREQ("photo.tif - InkPair " INKPAIR_VERSION, gtk_window_get_title(GTK_WINDOW(gui.window)));
}

// Changes a value of each kind, closes by Ctrl+Q and opens a second window on the same
// configuration file, which must show them all.
TEST_F(WindowTest, SettingsSizeAndFoldersSurviveARestart)
{
    std::string folder = tmp.file("photos");
    ASSERT_TRUE(create_path(folder.c_str()));
    std::string file = Image("photos/first.tif", 60, 40);
    std::string before = config_text(ConfigFileName());
    {
        GUI gui;
        ASSERT_TRUE(ready(gui));
        gui.LoadImage(file);
        gtk_range_set_value(GTK_RANGE(gui.hue), 90);
        gtk_range_set_value(GTK_RANGE(gui.greygamma), 1.5);
        gtk_range_set_value(GTK_RANGE(gui.colourcontrast), 2.25);
        GdkColor c = { 0, 0, 40000, 65535 };
        gtk_color_button_set_color(GTK_COLOR_BUTTON(gui.colour), &c);
        g_signal_emit_by_name(gui.colour, "color-set");
        gtk_entry_set_text(GTK_ENTRY(gui.presetbar->inkname), "Teal");
        InkCurve curve;
        curve.Parse("0:0,50:42,100:100");
        // The curve is set in the settings directly and not through a control, so this tests that
        // it is remembered, not how it is edited.
        gui.settings.SetBlackCurve(curve);
        gtk_window_resize(GTK_WINDOW(gui.window), 900, 700);
        // A resize is a request that the X server carries out later; closing before it arrives
        // would store the old size.
        ASSERT_TRUE(run_until([&] {
            int w, h;
            gtk_window_get_size(GTK_WINDOW(gui.window), &w, &h);
            return w == 900 && h == 700;
        }));
        key(gui, GDK_q, GDK_CONTROL_MASK);
    }
    // The colour-management lines are kept as they were.
    std::string after = config_text(ConfigFileName());
    // Found at position 0, the old text is the unchanged beginning of the new file, and what was
    // added comes after it.
    EXPECT_EQ(0u, after.find(before));
    EXPECT_NE(std::string::npos, after.find("[Window]"));
    EXPECT_NE(std::string::npos, after.find("InkName=Teal\n"));

    GUI gui;
    ASSERT_TRUE(ready(gui));
    int w = 0, h = 0;
    ASSERT_TRUE(run_until([&] {
        gtk_window_get_size(GTK_WINDOW(gui.window), &w, &h);
        return w == 900 && h == 700;
    }));
    EXPECT_EQ(90, gui.settings.GetHueRotation());
    EXPECT_DOUBLE_EQ(1.5, gui.settings.GetGreyGamma());
    EXPECT_DOUBLE_EQ(2.25, gui.settings.GetColourContrast());
    EXPECT_DOUBLE_EQ(2.25, gtk_range_get_value(GTK_RANGE(gui.colourcontrast)));
    EXPECT_EQ(65535, gui.settings.GetColour()[0]);
    // The button's RGB is stored as ink, 65535 less each part: red 0 gives cyan 65535, green 40000
    // gives magenta 25535, and blue 65535 gives yellow 0.
    EXPECT_EQ(65535 - 40000, gui.settings.GetColour()[1]);
    EXPECT_EQ(0, gui.settings.GetColour()[2]);
    EXPECT_EQ("Teal", gui.settings.GetInkName());
    EXPECT_STREQ("Teal", gtk_entry_get_text(GTK_ENTRY(gui.presetbar->inkname)));
    EXPECT_EQ(folder, gui.windowstate->LoadFolder());
    EXPECT_EQ("0:0,50:42,100:100", gui.settings.GetBlackCurve().ToString());
    EXPECT_TRUE(gui.settings.GetColourCurve().IsIdentity());
    // A second close rewrites the section; it appears once.
    key(gui, GDK_w, GDK_CONTROL_MASK);
    std::string again = config_text(ConfigFileName());
    // The first and the last match are at one place, so a later save has replaced the section and
    // not added a second.
    EXPECT_EQ(again.find("[Window]"), again.rfind("[Window]"));
}

// Mixes bad values with good ones and expects that a bad line costs its own setting, or its group,
// and raises no message.
TEST_F(WindowTest, DamagedRememberedValuesFallBackToTheDefaults)
{
    // The size a window takes without remembered values (its controls may need more than
    // the default).
    int dw = 0, dh = 0;
    {
        GUI plain;
        ASSERT_TRUE(ready(plain));
        gtk_window_get_size(GTK_WINDOW(plain.window), &dw, &dh);
    }
    // Height=500 is good but falls with its partner Width, and the two good inks fall with
    // InkCyan=70000, which is above 65535. ColourGamma=0.5 stands alone and is kept. The others
    // are no plain numbers or out of range, folders that are missing or relative, and a refused
    // ink name.
    WriteConfig("\n[Window]\nWidth=abc\nHeight=500\nHueRotation=12x\nGreyGamma=9\n"
                "GreyContrast=nan\nColourGamma=0.5\nColourContrast=\nInkCyan=70000\n"
                "InkMagenta=1\nInkYellow=1\nLoadFolder=/nonexistent/folder\n"
                "SaveFolder=relative\nInkName=Black\n");
    GUI gui;
    ASSERT_TRUE(ready(gui));
    // Gives a message box time to come up, so that its absence on the next line means something.
    run_for(100);
    EXPECT_EQ(nullptr, find_toplevel(GTK_TYPE_MESSAGE_DIALOG));
    int w, h;
    gtk_window_get_size(GTK_WINDOW(gui.window), &w, &h);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    DuoToneSettings defaults;
    EXPECT_EQ(0, gui.settings.GetHueRotation());
    EXPECT_DOUBLE_EQ(1.0, gui.settings.GetGreyGamma());
    EXPECT_DOUBLE_EQ(1.0, gui.settings.GetGreyContrast());
    // The one remembered value that was in order, kept although the lines around it were not.
    EXPECT_DOUBLE_EQ(0.5, gui.settings.GetColourGamma());
    EXPECT_DOUBLE_EQ(1.0, gui.settings.GetColourContrast());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(defaults.GetColour()[i], gui.settings.GetColour()[i]);
    EXPECT_EQ("Ink", gui.settings.GetInkName());
    EXPECT_EQ("", gui.windowstate->LoadFolder());
    EXPECT_EQ("", gui.windowstate->SaveFolder());
}

// The dialog writes the same file as the window does, so its save must carry over the section that
// is not its own.
TEST_F(WindowTest, TheColourSettingsSaveKeepsTheRememberedSection)
{
    WriteConfig("\n[Window]\nWidth=900\nHeight=700\nHueRotation=33\n");
    GUI gui;
    ASSERT_TRUE(ready(gui));
    answer_later(GTK_TYPE_DIALOG, [&](GtkWidget *w) {
        gtk_dialog_response(GTK_DIALOG(w), COLOURSETTINGS_RESPONSE_SAVE);
        return true;
    });
    key(gui, GDK_comma, GDK_CONTROL_MASK);
    std::string text = config_text(ConfigFileName());
    EXPECT_NE(std::string::npos, text.find("[Colour Management]"));
    EXPECT_NE(std::string::npos, text.find("[Window]"));
    EXPECT_NE(std::string::npos, text.find("Width=900"));
    EXPECT_NE(std::string::npos, text.find("HueRotation=33"));
}

TEST_F(WindowTest, ClosingWhileTheOriginalRendersEndsPromptly)
{
    std::string file = Image("large.tif", 3000, 2000);
    // Made with new so the window can be deleted in the middle of the render and the test can go
    // on to read the log.
    GUI *gui = new GUI;
    ASSERT_TRUE(ready(*gui));
    gui->LoadImage(file);
    // At 100 % both pictures are the image's size, long enough to render to be stopped.
    pixbufview_set_zoom(PIXBUFVIEW(gui->view), 1.0, -1, -1);
    ASSERT_TRUE(run_until([&] {
        // No job may be left when the log capture starts, or an earlier render's lines would be
        // taken for the original's.
        return gdk_pixbuf_get_width(page0(*gui)) == 3000 && active_jobs(*gui) == 0;
    }));
    LogCapture log(4);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gui->windowcontrols->original), TRUE);
    // Past its pause: the original's render.
    ASSERT_TRUE(run_until([&] {
        return log.Text().find("Rendering the preview of") != std::string::npos;
    }, 10000));
    std::string before = log.Text();
    size_t handovers = 0;
    // Counts the hand-overs to the main loop logged so far. Starting again at one past the last
    // match keeps find from returning the same place.
    for (size_t at = before.find("In cleanup function"); at != std::string::npos;
         at = before.find("In cleanup function", at + 1))
        ++handovers;
    delete gui;
    // Runs the loop a little longer, so that a result handed over late would still be logged and
    // counted.
    run_for(50);
    // The original's render was stopped: nothing more was handed to the ended main loop.
    std::string after = log.Text();
    size_t now = 0;
    for (size_t at = after.find("In cleanup function"); at != std::string::npos;
         at = after.find("In cleanup function", at + 1))
        ++now;
    EXPECT_EQ(handovers, now);
}

// Makes three changes of different kinds, undoes and redoes them by keys and buttons, then drags a
// knob with the real pointer and counts the steps.
TEST_F(WindowTest, UndoAndRedoTakeBackEachChangeAndADragIsOneStep)
{
    GUI gui;
    ASSERT_TRUE(ready(gui));
    SettingsHistory *history = gui.windowcontrols->history;
    GtkWidget *undo = history->undobutton, *redo = history->redobutton;
    EXPECT_FALSE(gtk_widget_is_sensitive(undo));
    EXPECT_FALSE(gtk_widget_is_sensitive(redo));
    // A copy of the settings, which later changes to the window's own leave alone.
    DuoToneSettings start(gui.settings);

    gtk_range_set_value(GTK_RANGE(gui.greygamma), 1.5);
    // Typing the ink's name is one step, however many letters.
    gtk_entry_set_text(GTK_ENTRY(gui.presetbar->inkname), "Te");
    gtk_entry_set_text(GTK_ENTRY(gui.presetbar->inkname), "Teal");
    GdkColor c = { 0, 0, 40000, 65535 };
    gtk_color_button_set_color(GTK_COLOR_BUTTON(gui.colour), &c);
    g_signal_emit_by_name(gui.colour, "color-set");
    // The plate view is no step.
    gtk_combo_box_set_active(GTK_COMBO_BOX(gui.windowcontrols->plate), DUOTONE_PLATE_BLACK);
    // Three steps: the grey gamma, the name and the colour. The two texts set in the entry count
    // as one, and the plate as none.
    EXPECT_EQ(3u, history->UndoSteps());
    EXPECT_TRUE(gtk_widget_is_sensitive(undo));

    // Undo runs backwards, so the colour goes first while the name stays. The plate view is not
    // put back either.
    key(gui, GDK_z, GDK_CONTROL_MASK);
    EXPECT_EQ(start.GetColour()[1], gui.settings.GetColour()[1]);
    EXPECT_EQ("Teal", gui.settings.GetInkName());
    EXPECT_EQ(DUOTONE_PLATE_BLACK, gui.settings.GetPlate());
    key(gui, GDK_z, GDK_CONTROL_MASK);
    EXPECT_EQ("Ink", gui.settings.GetInkName());
    EXPECT_STREQ("Ink", gtk_entry_get_text(GTK_ENTRY(gui.presetbar->inkname)));
    gtk_button_clicked(GTK_BUTTON(undo));
    EXPECT_DOUBLE_EQ(1.0, gui.settings.GetGreyGamma());
    EXPECT_DOUBLE_EQ(1.0, gtk_range_get_value(GTK_RANGE(gui.greygamma)));
    EXPECT_FALSE(gtk_widget_is_sensitive(undo));
    EXPECT_TRUE(gtk_widget_is_sensitive(redo));
    // Nothing more to undo: nothing changes.
    key(gui, GDK_z, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(1.0, gui.settings.GetGreyGamma());

    // With Shift held the key arrives as the capital Z, so both the keyval and the state differ
    // from those of undo.
    key(gui, GDK_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_DOUBLE_EQ(1.5, gui.settings.GetGreyGamma());
    key(gui, GDK_y, GDK_CONTROL_MASK);
    EXPECT_EQ("Teal", gui.settings.GetInkName());
    gtk_button_clicked(GTK_BUTTON(redo));
    EXPECT_EQ(65535 - 40000, gui.settings.GetColour()[1]);
    EXPECT_FALSE(gtk_widget_is_sensitive(redo));
    // A new change after undoing leaves nothing to redo.
    key(gui, GDK_z, GDK_CONTROL_MASK);
    gtk_button_clicked(GTK_BUTTON(gui.windowcontrols->reset));
    // Reset counts as a change of its own, and like any change it drops the steps that were
    // undone.
    EXPECT_EQ(0u, history->RedoSteps());

    // The real pointer drags the hue knob: many values, one step.
    gtk_range_set_value(GTK_RANGE(gui.hue), 0);
    // The knob has to be drawn at 0 before its place is read, or the press would miss it.
    settle();
    size_t steps = history->UndoSteps();
    GtkRange *range = GTK_RANGE(gui.hue);
    gint start_x = 0, end_x = 0;
    gtk_range_get_slider_range(range, &start_x, &end_x);
    GdkRectangle rect;
    gtk_range_get_range_rect(range, &rect);
    // Both are relative to the range, as its input window is.
    int x = (start_x + end_x) / 2, y = rect.y + rect.height / 2;
    int changes = 0;
    gulong id = g_signal_connect(G_OBJECT(gui.hue), "value-changed", G_CALLBACK(+[](GtkRange *,
                                 gpointer n) { ++*static_cast<int *>(n); }), &changes);
    pointer_to(range->event_window, x, y);
    button(range->event_window, x, y, 1, true);
    for (int dx : { 10, 20, 30, 40 }) {
        pointer_to(range->event_window, x + dx, y);
        // Each move is handled before the next is sent, so the value changes several times during
        // the drag.
        settle();
    }
    button(range->event_window, x + 40, y, 1, false);
    g_signal_handler_disconnect(G_OBJECT(gui.hue), id);
    // More than one change was seen, so the single step counted below really stands for several
    // values.
    EXPECT_GT(changes, 1);
    EXPECT_GT(gui.settings.GetHueRotation(), 0);
    EXPECT_EQ(steps + 1, history->UndoSteps());
    key(gui, GDK_z, GDK_CONTROL_MASK);
    EXPECT_EQ(0, gui.settings.GetHueRotation());
}

TEST_F(WindowTest, TheControlsScrollWhenTheWindowIsShorterThanThem)
{
    GUI gui;
    ASSERT_TRUE(ready(gui));
    GtkWidget *column = gtk_widget_get_parent(gui.loadbutton);
    GtkWidget *scroller = GTK_WIDGET(g_object_get_data(G_OBJECT(column), "inkpair-scroller"));
    ASSERT_NE(nullptr, scroller);
    GtkAdjustment *v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    // A netbook's 1024 x 600 screen less a panel.
    gtk_window_resize(GTK_WINDOW(gui.window), 1024, 400);
    ASSERT_TRUE(run_until([&] {
        int w, h;
        gtk_window_get_size(GTK_WINDOW(gui.window), &w, &h);
        return h == 400;
    }));
    settle();
    // The bound is the height of all controls and the page what is visible of it; a larger bound
    // means there is something to scroll.
    EXPECT_GT(gtk_adjustment_get_upper(v), gtk_adjustment_get_page_size(v));
    // Scrolled to the end, the last control is on screen.
    gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v));
    settle();
    // A reference to the allocation, in the coordinates of the scrolled content. With the content
    // scrolled by 200 and a page of 380, the button must lie between 200 and 580.
    GtkAllocation &b = gui.settingsbutton->allocation;
    double top = gtk_adjustment_get_value(v);
    EXPECT_GE(b.y, top);
    EXPECT_LE(b.y + b.height, top + gtk_adjustment_get_page_size(v));
}

// A close while a save is written lets the save finish (the main loop ends only after it),
// with the configuration written at the close.
TEST_F(WindowTest, ClosingDuringASaveFinishesTheSave)
{
    std::string image = Image("large.tif", 3000, 2000);
    std::string out = tmp.file("large-duotone.tif");
    GUI gui;
    ASSERT_TRUE(ready(gui));
    gui.LoadImage(image);
    // What the callbacks share, passed as a plain pointer since they cannot capture. It lives on
    // the test's stack, which holds because gtk_main returns before the test ends.
    struct Run
    {
        GUI *gui;
        std::string out;
        bool closedduring = false;
    } run{ &gui, out };
    // The save is started from an idle call, so it runs inside the main loop whose end is being
    // tested. The timer is set before the save and fires while SaveDuoTone is still at work.
    g_idle_add(+[](gpointer data) {
        Run *r = static_cast<Run *>(data);
        // While the progress window shows, the window is closed as a window manager does.
        g_timeout_add(1, +[](gpointer data) {
            Run *r = static_cast<Run *>(data);
            // The close counts as made during the save if the progress window is visible and the
            // output does not exist yet under its final name.
            GList *windows = gtk_window_list_toplevels();
            for (GList *l = windows; l; l = l->next)
                if (gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
                    g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "Progress...") == 0)
                    r->closedduring = !check_file_exists(r->out.c_str());
            g_list_free(windows);
            GdkEvent *ev = gdk_event_new(GDK_DELETE);
            ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(r->gui->window)));
            // Handed to GTK as an event, so the window's own delete handling runs as for a click
            // on its close button.
            gtk_main_do_event(ev);
            gdk_event_free(ev);
            // FALSE removes the source, so the window is closed once.
            return FALSE;
        }, r);
        r->gui->SaveDuoTone(r->out);
        return FALSE;
    }, &run);
    gtk_main();
    // Without this the file could be complete just because the close came too late, and the checks
    // below would prove nothing.
    EXPECT_TRUE(run.closedduring);
    apptest::TIFFContents tif = apptest::read_tiff(out, false);
    EXPECT_EQ(3000u, tif.width);
    EXPECT_EQ(2000u, tif.height);
    EXPECT_NE(std::string::npos, config_text(ConfigFileName()).find("[Window]"));
}
