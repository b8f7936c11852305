// The main window with a damaged image: the preview shows the unreadable rows blank, the
// error dialog says which rows once for the load, and saving asks before it writes; a
// colour profile that does not fit is told once for the load too. A PNG cut short is damaged
// the same way.
#include "tests/app/guitest.h"
#include <tiffio.h>
#include "support/debug.h"
#include "tests/imagefiles/imagefixtures.h"
#include "tests/imagefiles/pngfixture.h"

using namespace guitest;

namespace
{

// 40 x 12 RGB in strips of 4 rows; rows 4-7 white in the clean twin.
TIFFRecipe striped(bool whitemiddle)
{
    TIFFRecipe r;
    r.width = 40;
    r.height = 12;
    r.spp = 3;
    r.photometric = PHOTOMETRIC_RGB;
    r.rowsperstrip = 4;
    r.compression = whitemiddle ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE;
    r.sample = [whitemiddle](int x, int y, int s) {
        return whitemiddle && y >= 4 && y < 8 ? 255u : unsigned((x * 37 + y * 11 + s * 70) % 200);
    };
    return r;
}

void spoil_strip(const std::string &path, int index)
{
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint64_t *offsets = nullptr, *counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    uint64_t offset = offsets[index], count = counts[index];
    TIFFClose(tif);
    Bytes bytes = read_file(path);
    for (uint64_t i = 0; i < count; ++i)
        bytes[offset + i] = 0xFF;
    write_file(path, bytes);
}

} // namespace

TEST_F(GuiTest, DamagedImageShowsBlankRowsSaysSoOnceAndAsksBeforeSaving)
{
    std::string file = tmp.file("damaged.tif"), clean = tmp.file("clean.tif");
    write_tiff(file, striped(false));
    spoil_strip(file, 1);
    write_tiff(clean, striped(true));
    std::string line = file + ": rows 5-8 could not be read (damaged data)";

    LogCapture log(2);
    GUI gui;
    std::string shown;
    answer_later(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget *w) {
        shown = dialog_text(w);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        return true;
    });
    gui.LoadImage(file);
    Held coarse(page0(gui));
    ASSERT_TRUE(run_until([&] { return !shown.empty(); }, 10000));
    EXPECT_EQ(shown, line);
    ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
    // The full-resolution job read the file again, and said nothing more.
    run_for(300);
    EXPECT_EQ(count_of(log.Text(), "Queuing error message: " + line), 1);

    // The blank rows look like white ones.
    GdkPixbuf *expected = reference_preview(gui, clean, gui.settings);
    EXPECT_TRUE(same_pixels(page0(gui), expected));
    g_object_unref(expected);

    // Saving asks first: cancelling writes nothing, saving anyway writes the duotone.
    std::string target = tmp.file("damaged-duotone.tif");
    struct
    {
        const char *name;
        int answer;
        bool written;
    } cases[] = {
        { "cancel", GTK_RESPONSE_CANCEL, false },
        { "save anyway", GTK_RESPONSE_ACCEPT, true },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string asked;
        answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
            if (chooser_filename(w) != target)
                return false;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
            answer_later(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget *q) {
                asked = dialog_text(q);
                gtk_dialog_response(GTK_DIALOG(q), c.answer);
                return true;
            });
            return true;
        });
        gtk_button_clicked(GTK_BUTTON(gui.savebutton));
        EXPECT_EQ(asked, line);
        EXPECT_EQ(check_file_exists(target.c_str()), c.written);
    }
    apptest::TIFFContents saved = apptest::read_tiff(target);
    EXPECT_EQ(saved.height, 12u);
    // The blank rows hold no ink.
    for (size_t i = size_t(saved.width) * 4 * 4; i < size_t(saved.width) * 8 * 4; ++i)
        ASSERT_EQ(saved.pixels[i], 0) << i;
}

TEST_F(GuiTest, AProfileThatDoesNotFitIsToldOnceForTheLoad)
{
    TIFFRecipe g;
    g.width = 30;
    g.height = 20;
    g.sample = [](int x, int y, int) { return unsigned(x * 5 + y); };
    g.icc = srgb_profile_bytes();
    std::string file = tmp.file("misfit.tif");
    write_tiff(file, g);
    std::string line = file + ": its embedded colour profile does not fit the image; using the default grey profile";

    LogCapture log(2);
    GUI gui;
    std::string shown;
    answer_later(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget *w) {
        shown = dialog_text(w);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        return true;
    });
    gui.LoadImage(file);
    Held coarse(page0(gui));
    ASSERT_TRUE(run_until([&] { return !shown.empty(); }, 10000));
    EXPECT_EQ(shown, line);
    ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
    run_for(300);
    EXPECT_EQ(count_of(log.Text(), "Queuing error message: " + file), 1);
    EXPECT_NE(nullptr, page0(gui));
}

// A PNG cut short, which the GdkPixbuf loader would hand out as a whole picture: the same
// damage line once for the load, and the question before saving.
TEST_F(GuiTest, CutPNGIsDamagedAsOurOwnReadersSayIt)
{
    const int w = 40, h = 48;
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h * 3; ++i)
        rgb.push_back(uint8_t((i * 7919) % 251));
    std::string whole = tmp.file("whole.png"), file = tmp.file("cut.png");
    ASSERT_TRUE(write_png(whole, w, h, rgb));
    Bytes bytes = read_file(whole);
    write_file(file, Bytes(bytes.begin(), bytes.begin() + long(bytes.size() / 2)));

    LogCapture log(2);
    GUI gui;
    std::string shown;
    answer_later(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget *d) {
        shown = dialog_text(d);
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CLOSE);
        return true;
    });
    gui.LoadImage(file);
    Held coarse(page0(gui));
    ASSERT_TRUE(run_until([&] { return !shown.empty(); }, 10000));
    std::string head = file + ": rows ", tail = "-48 could not be read (damaged data)";
    ASSERT_EQ(shown.compare(0, head.size(), head), 0) << shown;
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << shown;
    ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
    run_for(300);
    EXPECT_EQ(count_of(log.Text(), "Queuing error message: " + shown), 1);

    std::string target = tmp.file("cut-duotone.tif"), asked;
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *d) {
        if (chooser_filename(d) != target)
            return false;
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        answer_later(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget *q) {
            asked = dialog_text(q);
            gtk_dialog_response(GTK_DIALOG(q), GTK_RESPONSE_CANCEL);
            return true;
        });
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(gui.savebutton));
    EXPECT_EQ(asked, shown);
    EXPECT_FALSE(check_file_exists(target.c_str()));
}
