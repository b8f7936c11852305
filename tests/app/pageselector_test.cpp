// The page selector of the main window under a virtual X server: "Page N of M" for a document
// of several pages, keys and typing choosing a page that then shows and is saved, a page that
// fails to load leaving the one shown, and no selector for other files.
#include "tests/app/guitest.h"

#include <gdk/gdkkeysyms.h>
#include "app/window/originalview.h"
#include "app/window/pageselector.h"
#include "app/window/windowcontrols.h"
#include "engine/imageloader.h"
#include "imagesource/cachedimage.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "tests/imagefiles/imagefixtures.h"

using namespace guitest;

namespace
{

// A key as the X server would deliver it to the window, which hands it to the focus.
void key(GUI &gui, guint keyval)
{
    key_event(gui.window, keyval);
}

std::string selector_text(GUI &gui)
{
    return gtk_entry_get_text(GTK_ENTRY(gui.pageselector->spin));
}

bool selector_shown(GUI &gui)
{
    return gtk_widget_get_visible(gui.pageselector->spin);
}

// Page 1 wide and red, page 2 tall and blue: 360 x 180 and 180 x 360 pixels at 360 ppi.
std::string two_pages(const std::string &path)
{
    write_file(path, make_pdf({ { 72, 36, 1, 0, 0 }, { 36, 72, 0, 0, 1 } }));
    return path;
}

// Waits for the load of that page and its full-resolution preview.
bool wait_for_page(GUI &gui, int page)
{
    return run_until([&] { return gui.page == page && active_jobs(gui) == 0 && !gui.loader->Busy(); },
                     30000);
}

// The page reduced as the view shows it when that is smaller, as the preview job does.
ImageSource *shown_page(GUI &gui, const std::string &file, int page)
{
    std::unique_ptr<ImageSource> chain(ISLoadImage(file.c_str(), 1, 0, page));
    int w, h;
    pixbufview_get_shown_size(PIXBUFVIEW(gui.view), chain->width, chain->height, &w, &h);
    if (w < chain->width) {
        ImageSource *next = ScaleImageSource(chain.get(), w, h, IS_SCALING_AUTOMATIC);
        chain.release();
        chain.reset(next);
    }
    return chain.release();
}

// What the preview of that page should show.
GdkPixbuf *page_preview(GUI &gui, const std::string &file, int page)
{
    DuoToneSettings copy(gui.settings);
    std::unique_ptr<ImageSource> chain(shown_page(gui, file, page));
    ImageSource *next = BuildPreviewChain(gui, chain.get(), copy, DisplayTable::Make(gui, copy));
    chain.release();
    chain.reset(next);
    return pixbuf_from_imagesource(chain.get(), 255, 255, 255);
}

}

// Over the preview budget too, where the previews and the original read the file again.
TEST_F(GuiTest, ThePageSelectorShowsAndLoadsTheChosenPage)
{
    // 1440 x 720 and 720 x 1440 pixels: 3 MB each, over a budget of 1 MB.
    std::string pdf = tmp.file("two.pdf");
    write_file(pdf, make_pdf({ { 288, 144, 1, 0, 0 }, { 144, 288, 0, 0, 1 } }));
    for (int mb : { 0, 1 }) {
        SCOPED_TRACE(mb ? "1 MB budget" : "the default budget");
        WriteConfig(mb ? "[Preview]\nPreviewCacheMB=1\n" : "");
        GUI gui;
        EXPECT_FALSE(selector_shown(gui));
        gui.LoadImage(pdf);
        ASSERT_TRUE(wait_for_page(gui, 1));
        EXPECT_EQ(bool(gui.fullimage), mb == 0);
        EXPECT_TRUE(selector_shown(gui));
        EXPECT_EQ("Page 1 of 2", selector_text(gui));
        EXPECT_EQ(1440, gui.imagewidth);

        gtk_widget_grab_focus(gui.pageselector->spin);
        key(gui, GDK_KEY_Up);
        ASSERT_TRUE(wait_for_page(gui, 2));
        EXPECT_EQ("Page 2 of 2", selector_text(gui));
        EXPECT_EQ(pdf, gui.filename);
        EXPECT_EQ(720, gui.imagewidth);
        EXPECT_EQ(1440, gui.imageheight);
        GdkPixbuf *expected = page_preview(gui, pdf, 2);
        EXPECT_TRUE(same_pixels(expected, page0(gui)));
        g_object_unref(expected);
        // At the last page the key goes no further, and loads nothing.
        key(gui, GDK_KEY_Up);
        EXPECT_FALSE(gui.loader->Busy());
        EXPECT_EQ("Page 2 of 2", selector_text(gui));

        // The original, at the size shown, is the page's too.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gui.windowcontrols->original), TRUE);
        ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0; }, 30000));
        settle();
        {
            std::unique_ptr<ImageSource> chain(shown_page(gui, pdf, 2));
            ImageSource *next = original_to_display(&gui, chain.get());
            chain.release();
            chain.reset(next);
            GdkPixbuf *original = pixbuf_from_imagesource(chain.get(), 255, 255, 255);
            EXPECT_TRUE(same_pixels(original, pixbufview_get_page(PIXBUFVIEW(gui.view), 1)));
            g_object_unref(original);
        }
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gui.windowcontrols->original), FALSE);

        // The save reads the page shown.
        std::string saved = tmp.file("two-duotone.tif");
        unlink(saved.c_str());
        answer_save(saved);
        gtk_button_clicked(GTK_BUTTON(gui.savebutton));
        TIFFContents written = read_tiff(saved, false);
        EXPECT_EQ(720u, written.width);
        EXPECT_EQ(1440u, written.height);

        // A number typed in place of the text, taken with Enter.
        gtk_editable_select_region(GTK_EDITABLE(gui.pageselector->spin), 0, -1);
        key(gui, GDK_KEY_1);
        key(gui, GDK_KEY_Return);
        ASSERT_TRUE(wait_for_page(gui, 1));
        EXPECT_EQ("Page 1 of 2", selector_text(gui));
        EXPECT_EQ(1440, gui.imagewidth);
    }
}

// The window's image stays whole, on the page it showed, and the selector goes back to it.
TEST_F(GuiTest, APageThatFailsToLoadLeavesThePageShown)
{
    std::string pdf = two_pages(tmp.file("two.pdf"));
    GUI gui;
    gui.LoadImage(pdf);
    ASSERT_TRUE(wait_for_page(gui, 1));
    CachedImage *reduced = gui.reducedimage;
    // The document loses its second page behind the window's back.
    write_file(pdf, make_pdf({ { 72, 36, 1, 0, 0 } }));
    std::string shown;
    answer_later(GTK_TYPE_MESSAGE_DIALOG, close_keeping_text(shown));
    gtk_widget_grab_focus(gui.pageselector->spin);
    key(gui, GDK_KEY_Up);
    ASSERT_TRUE(run_until([&] { return !shown.empty(); }, 30000));
    EXPECT_EQ(pdf + ": 1 page; there is no page 2", shown);
    ASSERT_TRUE(run_until([&] { return !gui.loader->Busy(); }));
    EXPECT_EQ(1, gui.page);
    EXPECT_EQ(reduced, gui.reducedimage);
    EXPECT_EQ(pdf, gui.filename);
    EXPECT_EQ("Page 1 of 2", selector_text(gui));
    EXPECT_TRUE(gtk_widget_get_sensitive(gui.savebutton));
}

// Only a document of several pages has the selector; a new file starts at its first page.
TEST_F(GuiTest, ThePageSelectorIsHiddenForSinglePageFilesAndOtherFormats)
{
    std::string pdf = two_pages(tmp.file("two.pdf"));
    std::string single = tmp.file("one.pdf");
    write_file(single, make_pdf({ { 36, 36, 0, 1, 0 } }));
    std::string jpeg = tmp.file("photo.jpg");
    write_file(jpeg, make_jpeg(JPEGRecipe()));
    TIFFRecipe page;
    page.sample = [](int x, int y, int) { return unsigned(x + y); };
    std::string tiff = tmp.file("three.tif");
    write_tiff(tiff, std::vector<TIFFRecipe>{ page, page, page });
    GUI gui;
    gui.LoadImage(pdf);
    ASSERT_TRUE(wait_for_page(gui, 1));
    gtk_widget_grab_focus(gui.pageselector->spin);
    key(gui, GDK_KEY_Up);
    ASSERT_TRUE(wait_for_page(gui, 2));
    for (const std::string &other : { jpeg, tiff, single }) {
        SCOPED_TRACE(other);
        gui.LoadImage(other);
        ASSERT_TRUE(wait_for_page(gui, 1));
        EXPECT_EQ(other, gui.filename);
        EXPECT_FALSE(selector_shown(gui));
    }
    gui.LoadImage(pdf);
    ASSERT_TRUE(wait_for_page(gui, 1));
    EXPECT_TRUE(selector_shown(gui));
    EXPECT_EQ("Page 1 of 2", selector_text(gui));
}
