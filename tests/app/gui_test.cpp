// The real main window under a virtual X server: loading and reducing, the controls and the
// settings they set, coarse and full-resolution previews and their jobs, drops, the file
// dialogs, saving (with its overwrite question and cancel), the settings button, closing
// while a preview renders, and the German catalogue.
#include "tests/app/guitest.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <locale.h>
#include <set>
#include "app/highrespreview.h"
#include "app/window/windowcontrols.h"
#include "engine/imageloader.h"
#include "imagefiles/tiffsaver.h"
#include "imagesource/cachedimage.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "widgets/statusline.h"

using namespace guitest;

namespace
{

// The search resumes one character after each hit, not after its end, so overlapping hits count
// too: "aa" occurs twice in "aaa".
int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The window's close button, as the main loop sees it.
void close_window(GUI &gui)
{
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference on the event's window, so the event must own one of its
    // own. Without the extra reference the free would take away the one that the widget still
    // relies on.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gui.window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

std::string state_of(GUI &gui)
{
    return statusline_get_state(STATUSLINE(gui.status));
}

bool busy(GUI &gui)
{
    return statusline_get_busy(STATUSLINE(gui.status));
}

std::string uri(const std::string &path)
{
    return take(g_filename_to_uri(path.c_str(), nullptr, nullptr));
}

// Delivers a text/uri-list to the window's drop target as GTK does after a drop.
void drop(GUI &gui, const std::string &list)
{
    // The structure lives on the stack and must be zeroed first: gtk_selection_data_set frees the
    // old data pointer before it stores a copy of the new bytes. That copy belongs to this
    // function, which frees it at the end.
    GtkSelectionData data;
    memset(&data, 0, sizeof(data));
    GdkAtom target = gdk_atom_intern_static_string("text/uri-list");
    data.target = target;
    gtk_selection_data_set(&data, target, 8, reinterpret_cast<const guchar *>(list.data()),
                           gint(list.size()));
    // The arguments travel as varargs and must have exactly the types the signal declares, hence
    // the cast null context and the unsigned info and time. The handlers run inside the call, so
    // their work on the list is done when drop() returns.
    g_signal_emit_by_name(gui.dropbox, "drag-data-received", static_cast<GdkDragContext *>(nullptr),
                          0, 0, &data, 1u, 0u);
    g_free(data.data);
}

// A print handler gets no user data, so the captured text has to be a global. Captures that
// overlap in time would share it, and starting a new one empties it.
std::string printed;
void capture_print(const gchar *text)
{
    printed += text;
}

// Collects what g_print writes while it lives.
struct PrintCapture
{
    // g_set_print_handler returns the handler it replaces. The destructor puts that one back, so
    // later tests print as before even if an assertion leaves the test early.
    PrintCapture() : old(g_set_print_handler(capture_print)) { printed.clear(); }
    ~PrintCapture() { g_set_print_handler(old); }
    GPrintFunc old;
};

void set_colour(GUI &gui, guint16 r, guint16 g, guint16 b)
{
    GdkColor c;
    c.pixel = 0;
    c.red = r;
    c.green = g;
    c.blue = b;
    gtk_color_button_set_color(GTK_COLOR_BUTTON(gui.colour), &c);
    // GTK emits "color-set" for a choice made by the user, not for gtk_color_button_set_color.
    // Without this emission the button would change its colour and the window's settings would not
    // follow.
    g_signal_emit_by_name(gui.colour, "color-set");
}

// A set makes two listings comparable whatever order readdir gives. "." and ".." are included,
// which does no harm when listings are compared with each other; a folder that cannot be opened
// gives an empty set.
std::set<std::string> folder_entries(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A shown toplevel window with that title, or null.
GtkWidget *window_titled(const char *title)
{
    // Hidden windows are skipped, so a dialog that has been closed but not yet destroyed does not
    // count. If several visible windows carry the title, the last one in GTK's list is returned.
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        const char *t = gtk_window_get_title(GTK_WINDOW(w));
        if (t && strcmp(t, title) == 0 && gtk_widget_get_visible(w))
            found = w;
    }
    g_list_free(tops);
    return found;
}

// Waits until the job has left its pause, so it is rendering now (or waiting to hand over).
bool rendering(GUI &gui, LogCapture &log)
{
    // The log must have been capturing since before the load, and exactly one render may have
    // started: a second "Rendering" line makes the condition false. The result is false when ten
    // seconds pass without success, so callers assert it.
    return run_until([&] {
        return count_of(log.Text(), "Rendering the preview of ") == 1 &&
               gui.CountJobs(JOB_RUNNING) == 1;
    }, 10000);
}

// The coarse preview built the plain way: the working copy through the preview chain, at
// its own size (the view enlarges it), standing for a picture of the image's size.
bool shows_working_copy(GUI &gui)
{
    DuoToneSettings copy(gui.settings);
    std::unique_ptr<ImageSource> chain(gui.reducedimage->GetImageSource());
    ImageSource *next =
        BuildPreviewChain(gui, chain.get(), copy, DisplayTable::Make(gui, copy));
    chain.release();
    chain.reset(next);
    GdkPixbuf *pixbuf = pixbuf_from_imagesource(chain.get(), 255, 255, 255);
    bool same = same_pixels(page0(gui), pixbuf);
    if (pixbuf)
        g_object_unref(pixbuf);
    int w = 0, h = 0;
    pixbufview_get_page_size(PIXBUFVIEW(gui.view), 0, &w, &h);
    return same && w == gui.imagewidth && h == gui.imageheight;
}

// The working copy as the serial filter makes it from the file.
bool reduced_as_read(GUI &gui, const std::string &file)
{
    CachedImage *kept = gui.reducedimage;
    std::unique_ptr<ImageSource> serial(ScaleImageSource(ISLoadImage(file.c_str()), kept->width,
                                                         kept->height, IS_SCALING_AUTOMATIC));
    size_t n = size_t(kept->width) * size_t(kept->samplesperpixel);
    for (int y = 0; y < kept->height; ++y)
        if (memcmp(serial->GetRow(y), kept->GetRow(y), n * sizeof(ISDataType)))
            return false;
    return true;
}

// Builds the duotone straight from the source file, without the window's save path, and reads it
// back from `path`. That path must differ from the saved file, or the reference would overwrite
// what it is compared with. With `normalise` set, the ink is normalised before the chain is built.
apptest::TIFFContents expected_file(GUI &gui, const std::string &source, const DuoToneSettings &s,
                                    const std::string &path, bool normalise)
{
    DuoToneSettings copy(s);
    if (normalise)
        copy.NormaliseColour();
    std::unique_ptr<ImageSource> loaded(ISLoadImage(source.c_str()));
    RefCountPointer<ImageSource> chain(gui.BuildDuoTone(loaded.get(), copy));
    loaded.release();
    {
        // The inner block ends the saver's life before the same path is opened for reading.
        TIFFSaver saver(path.c_str(), chain, false, 0, COMPRESSION_NONE);
        saver.Save();
    }
    return apptest::read_tiff(path);
}

}

TEST_F(GuiTest, ControlsSetTheSettingsAndNothingElseBeforeAnImageIsLoaded)
{
    struct Case
    {
        const char *name;
        // A pointer to member lets the table name a control before any window exists; each case
        // applies it to its own window.
        GtkWidget *GUI::*control;
        double value;
        double (*read)(const DuoToneSettings &);
        double expected;
    } cases[] = {
        { "hue is truncated", &GUI::hue, 90.7,
          [](const DuoToneSettings &s) { return double(s.GetHueRotation()); }, 90 },
        { "grey gamma", &GUI::greygamma, 1.5,
          [](const DuoToneSettings &s) { return s.GetGreyGamma(); }, 1.5 },
        { "grey contrast", &GUI::greycontrast, 2.0,
          [](const DuoToneSettings &s) { return s.GetGreyContrast(); }, 2.0 },
        { "colour gamma", &GUI::colourgamma, 0.5,
          [](const DuoToneSettings &s) { return s.GetColourGamma(); }, 0.5 },
        { "colour contrast", &GUI::colourcontrast, 2.5,
          [](const DuoToneSettings &s) { return s.GetColourContrast(); }, 2.5 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case starts from the default settings, so a change made by an
        // earlier case cannot be counted in a later one.
        GUI gui;
        // The range emits its change signal inside this call, so the settings can be read on the
        // next line without turning the main loop.
        gtk_range_set_value(GTK_RANGE(gui.*c.control), c.value);
        EXPECT_DOUBLE_EQ(c.expected, c.read(gui.settings));
        // The other four stay at their defaults: each scale feeds its own field.
        double fields[] = { double(gui.settings.GetHueRotation()), gui.settings.GetGreyGamma(),
                            gui.settings.GetGreyContrast(), gui.settings.GetColourGamma(),
                            gui.settings.GetColourContrast() };
        double defaults[] = { 0, 1, 1, 1, 1 };
        // Each differing field adds one. Exactly one difference, together with the value check
        // above, shows that the control reached its own field and no other: for the hue case the
        // fields are 90, 1, 1, 1, 1 against 0, 1, 1, 1, 1.
        int changed = 0;
        for (int i = 0; i < 5; ++i)
            changed += fields[i] != defaults[i];
        EXPECT_EQ(1, changed);
        EXPECT_EQ(0, gui.CountJobs(JOB_WAITING | JOB_RUNNING | JOB_COMPLETED));
        EXPECT_EQ(nullptr, page0(gui));
    }

    GUI gui;
    // The button starts at the colour the default red ink leaves on paper.
    GdkColor shown;
    gtk_color_button_get_color(GTK_COLOR_BUTTON(gui.colour), &shown);
    // Screen colour and ink are complements on the 16-bit scale, so the button's green is 65535
    // minus the magenta amount, which is element 1.
    EXPECT_EQ(65535 - gui.settings.GetColour()[1], shown.green);
    // The complement in the other direction: red 0 gives cyan 65535, full green and blue give
    // magenta and yellow 0, and black stays 0.
    set_colour(gui, 0, 65535, 65535);
    const DeviceNValue &ink = gui.settings.GetColour();
    EXPECT_EQ(4, ink.GetCount());
    EXPECT_EQ(65535, ink[0]);
    EXPECT_EQ(0, ink[1]);
    EXPECT_EQ(0, ink[2]);
    EXPECT_EQ(0, ink[3]);
    EXPECT_EQ(0, gui.CountJobs(JOB_WAITING | JOB_RUNNING | JOB_COMPLETED));

    // Saving without an image opens no dialog at all.
    bool opened = false;
    // A dialog that did open would hold up the click below, so the watch cancels it as well as
    // noting it. It returns TRUE to keep running and must be removed before `opened` goes out of
    // scope.
    guint watch = g_timeout_add(10, [](gpointer data) -> gboolean {
        if (GtkWidget *w = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) {
            *static_cast<bool *>(data) = true;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        }
        return TRUE;
    }, &opened);
    gtk_button_clicked(GTK_BUTTON(gui.savebutton));
    run_for(200);
    g_source_remove(watch);
    EXPECT_FALSE(opened);
}

TEST_F(GuiTest, LoadingReducesTheImageAndCoarsePreviewsShowTheWorkingCopy)
{
    struct Case
    {
        const char *name;
        int width, height;
        int reducedwidth, reducedheight;
    } cases[] = {
        { "landscape", 4000, 3000, 256, 192 },
        { "portrait", 1000, 2000, 128, 256 },
        { "small images are enlarged", 100, 50, 256, 128 },
        { "a thin image keeps one row", 1000, 3, 256, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = Image("size.tif", c.width, c.height, [](int x, int y, uint8_t *rgb) {
            rgb[0] = uint8_t(x);
            rgb[1] = uint8_t(y);
            rgb[2] = 128;
        });
        GUI gui;
        gui.LoadImage(file);
        ASSERT_NE(nullptr, gui.reducedimage);
        EXPECT_EQ(c.reducedwidth, gui.reducedimage->width);
        EXPECT_EQ(c.reducedheight, gui.reducedimage->height);
        EXPECT_EQ(file, gui.filename);
        // Reduced from the kept image in bands, it is what one pass over the file gives.
        ASSERT_TRUE(gui.fullimage);
        EXPECT_TRUE(reduced_as_read(gui, file));
        ASSERT_NE(nullptr, page0(gui));
        // The coarse picture is never blown up to the image's size: the view scales it.
        EXPECT_EQ(c.reducedwidth, gdk_pixbuf_get_width(page0(gui)));
        EXPECT_EQ(c.reducedheight, gdk_pixbuf_get_height(page0(gui)));
        EXPECT_TRUE(shows_working_copy(gui));
        gtk_range_set_value(GTK_RANGE(gui.hue), 45);
        ASSERT_NE(nullptr, page0(gui));
        EXPECT_TRUE(shows_working_copy(gui));
    }
}

TEST_F(GuiTest, FullResolutionPreviewReplacesTheCoarseOne)
{
    std::string file = Image("busy.tif", 300, 200);
    GUI gui;
    gui.LoadImage(file);
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step == 0 ? "after loading" : "after a change");
        Held coarse(page0(gui));
        ASSERT_NE(nullptr, coarse.pixbuf);
        // The reference uses the settings as they are now, so nothing may change a control between
        // this line and the comparison below.
        GdkPixbuf *expected = reference_preview(gui, file, gui.settings);
        // The stretched working copy is visibly not the final picture.
        EXPECT_FALSE(same_pixels(coarse.pixbuf, expected));
        ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
        EXPECT_TRUE(same_pixels(page0(gui), expected));
        g_object_unref(expected);

        // Prepares the second pass, which must show both changes together. The colour stands for
        // ink C 65535, M 25535, Y 0.
        gtk_range_set_value(GTK_RANGE(gui.hue), 120);
        set_colour(gui, 0, 40000, 65535);
    }
}

TEST_F(GuiTest, EachChangeCancelsThePreviousJobSoAtMostOneWaits)
{
    std::string file = Image("busy.tif", 200, 150);
    GUI gui;
    gui.LoadImage(file);
    // A new image's picture is made at once; only the controls' changes are waited out.
    ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0; }));
    LogCapture log(4);
    gtk_range_set_value(GTK_RANGE(gui.hue), 5);
    // The first job is in its pause when the changes come.
    ASSERT_TRUE(run_until([&] { return gui.CountJobs(JOB_RUNNING) == 1; }));
    for (int i = 1; i <= 8; ++i) {
        gtk_range_set_value(GTK_RANGE(gui.hue), 10 * i);
        EXPECT_LE(gui.CountJobs(JOB_WAITING), 1);
        EXPECT_LE(active_jobs(gui), 2);
    }
    Held coarse(page0(gui));
    ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
    GdkPixbuf *expected = reference_preview(gui, file, gui.settings);
    EXPECT_TRUE(same_pixels(page0(gui), expected));
    g_object_unref(expected);

    // Every job that ran but the last quit in its pause, before opening the file; the jobs
    // superseded while waiting never ran.
    std::string text = log.Text();
    int ran = count_of(text, "In HighResPreview's Run() method");
    int released = count_of(text, "Got break signal while pausing - Releasing");
    EXPECT_GE(released, 1);
    EXPECT_EQ(ran, released + 1);
    EXPECT_LE(ran, 10);
    EXPECT_EQ(1, count_of(text, "In cleanup function - creating pixbuf"));
    EXPECT_EQ(0, count_of(text, "Error"));
}

TEST_F(GuiTest, ARenderSupersededWhileRunningIsNeverShown)
{
    std::string file = Image("busy.tif", 2000, 1500);
    GUI gui;
    gui.LoadImage(file);
    ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0; }));
    // At 100 % the picture is the image's size: its render takes a while.
    LogCapture log(3);
    pixbufview_set_zoom(PIXBUFVIEW(gui.view), 1.0, -1, -1);
    ASSERT_TRUE(rendering(gui, log));

    gtk_range_set_value(GTK_RANGE(gui.hue), 180);
    Held coarse(page0(gui));
    GdkPixbuf *expected = reference_preview(gui, file, gui.settings);
    // Whatever reaches the view from now on is the new coarse preview or the new render.
    bool stale = false;
    ASSERT_TRUE(run_until([&] {
        GdkPixbuf *now = page0(gui);
        if (now != coarse.pixbuf && !same_pixels(now, expected))
            stale = true;
        return stale || (now != coarse.pixbuf && active_jobs(gui) == 0);
    }, 60000));
    EXPECT_FALSE(stale);
    EXPECT_TRUE(same_pixels(page0(gui), expected));
    g_object_unref(expected);
}

TEST_F(GuiTest, DropLoadsTheLocalFilesInOrderAndWarnsForTheRest)
{
    std::string a = Image("a.tif", 100, 50);
    std::string b = Image("b.tif", 60, 80);
    const char *warning = "Warning: only local files (file://) are currently supported\n";
    struct Case
    {
        const char *name;
        std::string list;
        // In the second list the malformed URI and the foreign host make the two warnings. The `b`
        // line ends in a bare "\n" and still loads, while the final `a` has no break and is
        // dropped without a warning.
        int warnings;
    } cases[] = {
        { "two files and a web address",
          uri(a) + "\r\nhttp://example.com/photo.jpg\r\n" + uri(b) + "\r\n", 1 },
        // A "file:" line cut off before its line break ends the list unread.
        { "a bad file URI, another host, and a last line without its break",
          "file:not-a-uri\r\n" + uri(a) + "\r\nfile://elsewhere.example.com" + a + "\n" +
              uri(b) + "\n" + uri(a),
          2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(3);
        PrintCapture print;
        GUI gui;
        drop(gui, c.list);
        std::string text = log.Text();
        size_t first = text.find("Loading filename: " + a);
        size_t second = text.find("Loading filename: " + b);
        EXPECT_NE(std::string::npos, first);
        EXPECT_NE(std::string::npos, second);
        // Exactly two loads, `a` before `b`, also prove that the unfinished last line of the
        // second list was not read. Had it been, a third load would appear and the current image
        // would be `a`, 100 wide instead of 60.
        EXPECT_LT(first, second);
        EXPECT_EQ(2, count_of(text, "Loading filename: "));
        EXPECT_EQ(b, gui.filename);
        EXPECT_EQ(60, gui.imagewidth);
        EXPECT_EQ(c.warnings, count_of(printed, warning));
    }
}

TEST_F(GuiTest, LoadButtonOpensTheDialogWithPreviewAndLoadsTheChoice)
{
    std::string file = Image("chosen.tif", 90, 60);
    GUI gui;
    std::string title;
    bool preview = false;
    auto select = select_and_respond(file, GTK_RESPONSE_ACCEPT);
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        // The title and the preview widget are read while the dialog is up, since neither can be
        // asked for once it has been closed. The click below returns after the dialog has been
        // answered, so the checks need no waiting.
        title = gtk_window_get_title(GTK_WINDOW(w));
        preview = gtk_file_chooser_get_preview_widget(GTK_FILE_CHOOSER(w)) != nullptr;
        return select(w);
    });
    gtk_button_clicked(GTK_BUTTON(gui.loadbutton));
    EXPECT_EQ("Load image...", title);
    EXPECT_TRUE(preview);
    EXPECT_EQ(file, gui.filename);
    EXPECT_EQ(90, gui.imagewidth);

    // Cancelling loads nothing.
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, respond(GTK_RESPONSE_CANCEL));
    gtk_button_clicked(GTK_BUTTON(gui.loadbutton));
    EXPECT_EQ(file, gui.filename);
}

TEST_F(GuiTest, AFailedLoadIsReportedAndLeavesNoWorkingCopy)
{
    std::string garbage = tmp.file("garbage.jpg");
    cmstest::write_file(garbage, std::vector<unsigned char>(100, 'x'));
    GUI gui;
    std::string shown;
    answer_later(GTK_TYPE_MESSAGE_DIALOG, close_keeping_text(shown));
    gui.LoadImage(garbage);
    ASSERT_TRUE(run_until([&] { return !shown.empty(); }, 10000));
    EXPECT_EQ(nullptr, gui.reducedimage);
    // The name becomes current only with a load that worked.
    EXPECT_EQ("", gui.filename);
    gtk_range_set_value(GTK_RANGE(gui.hue), 30);
    EXPECT_EQ(0, gui.CountJobs(JOB_WAITING | JOB_RUNNING | JOB_COMPLETED));
    EXPECT_EQ(nullptr, page0(gui));
}

TEST_F(GuiTest, AFailedLoadAfterAGoodOneKeepsTheLoadedImage)
{
    std::string good = Image("good.tif", 300, 200);
    std::string broken = tmp.file("broken.tif");
    cmstest::write_file(broken, std::vector<unsigned char>(100, 'x'));
    GUI gui;
    gui.LoadImage(good);
    ASSERT_NE(nullptr, page0(gui));
    pixbufview_set_zoom(PIXBUFVIEW(gui.view), 2.0, -1, -1);
    CachedImage *reduced = gui.reducedimage;
    std::string title = gtk_window_get_title(GTK_WINDOW(gui.window));
    // Its full-resolution job is still in its pause when the broken file is loaded.
    ASSERT_EQ(1, active_jobs(gui));
    std::string shown;
    answer_later(GTK_TYPE_MESSAGE_DIALOG, close_keeping_text(shown));
    gui.LoadImage(broken);
    ASSERT_TRUE(run_until([&] { return !shown.empty(); }, 10000));
    EXPECT_NE(std::string::npos, shown.find("broken.tif")) << shown;
    // The good image stays whole: name, working copy, title, zoom, Save, and its preview
    // still lands.
    EXPECT_EQ(good, gui.filename);
    EXPECT_EQ(reduced, gui.reducedimage);
    EXPECT_EQ(title, gtk_window_get_title(GTK_WINDOW(gui.window)));
    EXPECT_DOUBLE_EQ(2.0, pixbufview_get_zoom(PIXBUFVIEW(gui.view)));
    EXPECT_FALSE(pixbufview_get_scale_to_fit(PIXBUFVIEW(gui.view)));
    EXPECT_TRUE(gtk_widget_get_sensitive(gui.savebutton));
    GdkPixbuf *expected = reference_preview(gui, good, gui.settings);
    ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0; }, 30000));
    EXPECT_TRUE(same_pixels(expected, page0(gui)));
    g_object_unref(expected);
    EXPECT_EQ("300 × 200 pixels, good.tif", state_of(gui));
    EXPECT_FALSE(busy(gui));
    // Save still proposes the good image's name, never the file that failed.
    answer_save(tmp.file("good-duotone.tif"));
    gtk_button_clicked(GTK_BUTTON(gui.savebutton));
    EXPECT_TRUE(check_file_exists(tmp.file("good-duotone.tif").c_str()));
}

TEST_F(GuiTest, AFailingPreviewCancelsThePendingJobAndShowsNothingStale)
{
    std::string file = Image("good.tif", 300, 200);
    GUI gui;
    gui.LoadImage(file);
    // The load's own job must still be pending here, or the test would not show that the failing
    // preview cancels it.
    ASSERT_EQ(1, active_jobs(gui));
    // Without a press profile the display conversion has nothing to start from.
    gui.profilemanager.SetInt("DefaultCMYKProfileActive", 0);
    bool answered = false;
    answer_later(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget *w) {
        answered = true;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        return true;
    });
    gtk_range_set_value(GTK_RANGE(gui.hue), 90);
    ASSERT_TRUE(run_until([&] { return answered; }, 10000));
    run_for(1000);
    EXPECT_EQ(0, active_jobs(gui));
    // An empty view is expected, not the preview from before: that one shows the old hue and would
    // no longer match the controls.
    EXPECT_EQ(nullptr, page0(gui));
    EXPECT_FALSE(busy(gui));
}

TEST_F(GuiTest, AnImageOverThePreviewBudgetIsReadAgainForEachPreview)
{
    std::string file = Image("photo.tif", 800, 700);
    for (int mb : {1, 0}) {
        SCOPED_TRACE(mb ? "1 MB budget" : "the default budget");
        // 800 x 700 RGB needs 1.6 MB at 8 bits.
        WriteConfig(mb ? "[Preview]\nPreviewCacheMB=1\n" : "");
        GUI gui;
        gui.LoadImage(file);
        EXPECT_EQ(bool(gui.fullimage), mb == 0);
        Held coarse(page0(gui));
        ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
        // Shown reduced in the window, the picture is made at the size shown.
        GdkPixbuf *expected = shown_preview(gui, file, gui.settings);
        EXPECT_LT(gdk_pixbuf_get_width(expected), 800);
        EXPECT_TRUE(same_pixels(page0(gui), expected));
        g_object_unref(expected);
    }
}

TEST_F(GuiTest, TheStatusLineShowsLoadingRefiningAndTheImage)
{
    std::string file = Image("photo.tif", 640, 480);
    GUI gui;
    // A timeout passes a single pointer and its callback cannot capture, so the window and the
    // list travel together in this structure.
    struct Watch {
        GUI *gui;
        std::vector<std::pair<std::string, bool> > seen;
    } w{&gui, {}};
    std::vector<std::pair<std::string, bool> > &seen = w.seen;
    // Watches from inside the main loop, which turns while the file loads and refines.
    guint watch = g_timeout_add(1, [](gpointer data) -> gboolean {
        Watch *w = static_cast<Watch *>(data);
        std::pair<std::string, bool> now(state_of(*w->gui), busy(*w->gui));
        // Only changes are recorded, so however often the watch fires in one state, that state
        // gives one entry and the list can be compared exactly.
        if (w->seen.empty() || w->seen.back() != now)
            w->seen.push_back(now);
        return TRUE;
    }, &w);
    gui.LoadImage(file);
    ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0 && !busy(gui); }, 20000));
    // Gives the watch time to see the final state, which may have been set just before the wait
    // ended.
    run_for(20);
    g_source_remove(watch);
    std::vector<std::pair<std::string, bool> > expected = {
        {"Loading photo.tif...", true}, {"Refining preview...", true},
        {"640 × 480 pixels, photo.tif", false}};
    EXPECT_EQ(seen, expected);
}

TEST_F(GuiTest, ClosingDuringASlowLoadEndsAtOnce)
{
    // Atomic, so that the count can be read here while rows are still being served.
    std::atomic<int> served{0};
    GUI *gui = new GUI;
    gui->loader->opener = [&served](const std::string &) {
        // Minutes of rows, one by one.
        return new TestSource(400, 100000, IS_TYPE_RGB, 3, [&served](int row, int x, int s) {
            // True for one sample in each row, so the counter counts rows and the delay applies
            // once for each row.
            if (x == 0 && s == 0) {
                ++served;
                g_usleep(2000);
            }
            return ISDataType(row + x + s);
        });
    };
    // Fires from the main loop that turns inside LoadImage(), 300 ms into the load. It returns
    // FALSE to run once, since the window is deleted further down.
    g_timeout_add(300, [](gpointer data) -> gboolean {
        GUI *g = static_cast<GUI *>(data);
        EXPECT_EQ("Loading slow.tif...", state_of(*g));
        EXPECT_TRUE(busy(*g));
        close_window(*g);
        return FALSE;
    }, gui);
    gui->LoadImage(tmp.file("slow.tif"));
    EXPECT_TRUE(gui->CloseRequested());
    EXPECT_EQ(nullptr, gui->reducedimage);
    // Taken before the window is deleted. Deleting it may let the row in progress finish, but no
    // more than that one; the check for more than 0 makes sure that the load had really begun.
    int atclose = served;
    delete gui;
    EXPECT_GT(atclose, 0);
    EXPECT_LE(served - atclose, 1);
}

TEST_F(GuiTest, SavingWritesTheNormalisedDuoToneAtFullSize)
{
    std::string source = Image("photo.tif", 120, 80);
    GUI gui;
    gui.LoadImage(source);
    // Ink C 0, M 30000, Y 15000.
    set_colour(gui, 65535, 65535 - 30000, 65535 - 15000);
    Held preview(page0(gui));

    std::string target = tmp.file("photo-duotone.tif");
    answer_save(target);
    gtk_button_clicked(GTK_BUTTON(gui.savebutton));

    // The file is read straight after the click, so saving has to be complete by the time the
    // click returns.
    apptest::TIFFContents saved = apptest::read_tiff(target);
    EXPECT_EQ(120u, saved.width);
    EXPECT_EQ(80u, saved.height);
    EXPECT_EQ(4, saved.spp);
    EXPECT_EQ(8, saved.bps);
    EXPECT_EQ(PHOTOMETRIC_SEPARATED, saved.photometric);
    EXPECT_EQ(COMPRESSION_NONE, saved.compression);
    apptest::TIFFContents expected =
        expected_file(gui, source, gui.settings, tmp.file("expected.tif"), true);
    apptest::TIFFContents plain =
        expected_file(gui, source, gui.settings, tmp.file("plain.tif"), false);
    EXPECT_TRUE(saved.pixels == expected.pixels);
    // The chain normalises the ink itself, so previews built from the raw settings agree.
    EXPECT_TRUE(plain.pixels == expected.pixels);
    EXPECT_TRUE(saved.icc == expected.icc);

    // The window keeps the ink as chosen.
    EXPECT_EQ(30000, gui.settings.GetColour()[1]);
    EXPECT_EQ(15000, gui.settings.GetColour()[2]);
}

TEST_F(GuiTest, SavingOverAnExistingFileAsksFirst)
{
    std::string source = Image("photo.tif", 40, 30);
    std::string target = tmp.file("photo-duotone.tif");
    struct Case
    {
        const char *name;
        int answer;
        bool replaced;
    } cases[] = {
        { "cancel keeps the file", GTK_RESPONSE_CANCEL, false },
        { "ok replaces it", GTK_RESPONSE_OK, true },
    };
    GUI gui;
    gui.LoadImage(source);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cmstest::write_file(target, std::vector<unsigned char>{ 'o', 'l', 'd' });
        // Keeping the file goes back to the chooser, for another name.
        bool back = false;
        answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
            if (chooser_filename(w) != target)
                return false;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
            answer_later(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget *m) {
                gtk_dialog_response(GTK_DIALOG(m), c.answer);
                if (!c.replaced)
                    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *again) {
                        back = true;
                        gtk_dialog_response(GTK_DIALOG(again), GTK_RESPONSE_CANCEL);
                        return true;
                    });
                return true;
            });
            return true;
        });
        gtk_button_clicked(GTK_BUTTON(gui.savebutton));
        EXPECT_EQ(!c.replaced, back);
        if (c.replaced) {
            EXPECT_EQ(40u, apptest::read_tiff(target).width);
        } else {
            EXPECT_EQ("old", apptest::read_text(target));
        }
    }
}

TEST_F(GuiTest, CancellingTheProgressWindowLeavesNoNewFile)
{
    // Large enough that the save is still running when the poll looks for its window.
    std::string source = Image("large.tif", 6000, 4000);
    std::string target = tmp.file("large-duotone.tif");
    GUI gui;
    gui.LoadImage(source);
    for (bool existing : { false, true }) {
        SCOPED_TRACE(existing ? "over an existing file" : "a new file");
        if (existing)
            cmstest::write_file(target, std::vector<unsigned char>{ 'o', 'l', 'd' });
        // Listed after the old file is written and before the save starts. Comparing whole
        // listings also catches a temporary file left behind, which a check of the target alone
        // would miss.
        std::set<std::string> before = folder_entries(tmp.path());
        bool cancelled = false;
        answer_save(target);
        // The type GTK_TYPE_WINDOW also fits the main window and the dialogs, so the widget passed
        // in is ignored and the progress window is looked up by title. Until it is visible with
        // its cancel button, the answer is false.
        answer_later(GTK_TYPE_WINDOW, [&](GtkWidget *) {
            GtkWidget *progress = window_titled("Progress...");
            GtkWidget *cancel = progress ? find_button(progress, GTK_STOCK_CANCEL) : nullptr;
            if (!cancel)
                return false;
            gtk_button_clicked(GTK_BUTTON(cancel));
            cancelled = true;
            return true;
        });
        gtk_button_clicked(GTK_BUTTON(gui.savebutton));
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(before, folder_entries(tmp.path()));
        if (existing) {
            EXPECT_EQ("old", apptest::read_text(target));
        }
        EXPECT_EQ(nullptr, window_titled("Progress..."));
    }
}

TEST_F(GuiTest, SettingsButtonRunsTheDialogAndRefreshesThePreview)
{
    std::string file = Image("photo.tif", 80, 60);
    GUI gui;
    gui.LoadImage(file);
    ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0; }));
    Held before(page0(gui));
    std::string title;
    bool shown = false;
    answer_later(GTK_TYPE_DIALOG, [&](GtkWidget *w) {
        title = gtk_window_get_title(GTK_WINDOW(w));
        // The picture stays on screen while the dialog is open.
        shown = page0(gui) == before.pixbuf;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(gui.settingsbutton));
    EXPECT_EQ("Setup colour options...", title);
    EXPECT_TRUE(shown);
    EXPECT_NE(nullptr, page0(gui));
    EXPECT_NE(before.pixbuf, page0(gui));
}

TEST_F(GuiTest, ClosingTheWindowDuringAFullResolutionRenderEndsPromptly)
{
    std::string file = Image("large.tif", 3000, 2000);
    LogCapture log(4);
    GUI *gui = new GUI;
    // At 100 % the picture is the image's size: its render takes long enough to be cut.
    pixbufview_set_zoom(PIXBUFVIEW(gui->view), 1.0, -1, -1);
    gui->LoadImage(file);
    ASSERT_TRUE(rendering(*gui, log));

    // The window's close button, as the program's main loop sees it.
    g_timeout_add(1, [](gpointer data) -> gboolean {
        GtkWidget *window = static_cast<GUI *>(data)->window;
        GdkEvent *event = gdk_event_new(GDK_DELETE);
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        event->any.send_event = TRUE;
        gtk_main_do_event(event);
        gdk_event_free(event);
        return FALSE;
    }, gui);
    gtk_main();
    delete gui;
    // The render was cut short: nothing was handed to the dead main loop.
    EXPECT_EQ(0, count_of(log.Text(), "In cleanup function - creating pixbuf"));
    run_for(50);
}

TEST_F(GuiTest, ClosingWhileTheHandOverWaitsDoesNotHang)
{
    std::string file = Image("small.tif", 64, 48);
    LogCapture log(4);
    GUI *gui = new GUI;
    gui->LoadImage(file);
    // The main loop does not run: the job renders and then waits for its hand-over.
    g_usleep(1500 * 1000);
    // The job still counts as running although its pixels are done, because it stays in its
    // hand-over until the main loop takes them. Deleting the window must release it from that
    // wait.
    EXPECT_EQ(1, gui->CountJobs(JOB_RUNNING));
    delete gui;
    // The abandoned hand-over never runs on the deleted job.
    run_for(50);
    EXPECT_EQ(0, count_of(log.Text(), "In cleanup function - creating pixbuf"));
}

TEST_F(GuiTest, TheGermanCatalogueTranslatesTheWindow)
{
    SavedEnv language("LANGUAGE");
    setenv("LANGUAGE", "de", 1);
    // LANGUAGE is ignored in the "C" locale.
    const char *messages = setlocale(LC_MESSAGES, nullptr);
    std::string oldlocale = messages ? messages : "C";
    if (oldlocale == "C" || oldlocale == "POSIX")
        setlocale(LC_MESSAGES, "C.UTF-8");
    bindtextdomain(INKPAIR_TEXTDOMAIN, INKPAIR_SOURCE_DIR "/locale");
    bind_textdomain_codeset(INKPAIR_TEXTDOMAIN, "UTF-8");
    textdomain(INKPAIR_TEXTDOMAIN);
    {
        GUI gui;
        EXPECT_STREQ("Bild _laden...", gtk_button_get_label(GTK_BUTTON(gui.loadbutton)));
        EXPECT_STREQ("Duplexbild _speichern...", gtk_button_get_label(GTK_BUTTON(gui.savebutton)));
        EXPECT_STREQ("_Einstellungen...", gtk_button_get_label(GTK_BUTTON(gui.settingsbutton)));
        gchar *tip = gtk_widget_get_tooltip_text(gui.windowcontrols->reset);
        EXPECT_STREQ("Alle Einstellungen auf ihre Vorgaben zurücksetzen", tip);
        g_free(tip);
        EXPECT_STREQ("Foto öffnen (Strg+O) oder hierher ziehen",
                     PIXBUFVIEW(gui.view)->emptytext);
    }
    unsetenv("LANGUAGE");
    bindtextdomain(INKPAIR_TEXTDOMAIN, "/nonexistent");
    setlocale(LC_MESSAGES, oldlocale.c_str());
}
