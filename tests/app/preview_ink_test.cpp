// The window's previews and the batch proof against the saved file: with a light ink, what
// is shown must be the file's CMYK as lcms converts it from the file's own profile.
#include "tests/app/guitest.h"

#include <cstdlib>
#include <lcms2.h>

using namespace guitest;

namespace
{

struct Patch
{
    const char *name;
    uint8_t rgb[3];
};

// Flat quarters, so that inside each the stretched 256-pixel copy agrees with the file.
const Patch patches[4] = {
    {"reddish", {200, 60, 60}},
    {"green", {60, 200, 120}},
    {"grey", {128, 128, 128}},
    {"yellow", {240, 230, 40}},
};
const int W = 96, H = 64;

int patch_of(int x, int y)
{
    return (x >= W / 2) + 2 * (y >= H / 2);
}

void centre_of(int patch, int &x, int &y)
{
    x = (patch & 1) ? W * 3 / 4 : W / 4;
    y = (patch & 2) ? H * 3 / 4 : H / 4;
}

// The pixel showing the image's (x, y): the coarse preview is the working copy's size.
const uint8_t *pixel(GdkPixbuf *pb, int x, int y)
{
    x = x * gdk_pixbuf_get_width(pb) / W;
    y = y * gdk_pixbuf_get_height(pb) / H;
    return gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) +
           x * gdk_pixbuf_get_n_channels(pb);
}

// The saved file's pixel at (x, y) in the display's RGB (the built-in sRGB without a monitor
// profile), converted by lcms alone from the profile the file embeds.
struct FileProof
{
    explicit FileProof(const apptest::TIFFContents &file) : file(file)
    {
        in = cmsOpenProfileFromMem(file.icc.data(), cmsUInt32Number(file.icc.size()));
        out = cmsCreate_sRGBProfile();
        transform = in ? cmsCreateTransform(in, TYPE_CMYK_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0)
                       : nullptr;
    }
    ~FileProof()
    {
        if (transform)
            cmsDeleteTransform(transform);
        if (in)
            cmsCloseProfile(in);
        cmsCloseProfile(out);
    }
    void At(int x, int y, uint8_t *rgb) const
    {
        cmsDoTransform(transform, &file.pixels[(size_t(y) * file.width + x) * 4], rgb, 1);
    }
    const apptest::TIFFContents &file;
    cmsHPROFILE in, out;
    cmsHTRANSFORM transform;
};

}

TEST_F(GuiTest, PreviewsAndProofShowTheSavedInk)
{
    std::string source = Image("photo.tif", W, H, [](int x, int y, uint8_t *rgb) {
        memcpy(rgb, patches[patch_of(x, y)].rgb, 3);
    });
    // The colour (255, 138, 197): ink C 0, M 30069, Y 14906, far from full strength.
    const guint16 shown[3] = {255 * 257, 138 * 257, 197 * 257};

    GUI gui;
    gui.LoadImage(source);
    GdkColor c = {0, shown[0], shown[1], shown[2]};
    gtk_color_button_set_color(GTK_COLOR_BUTTON(gui.colour), &c);
    g_signal_emit_by_name(gui.colour, "color-set");
    Held coarse(page0(gui));
    ASSERT_NE(nullptr, coarse.pixbuf);
    ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
    Held full(page0(gui));

    std::string target = tmp.file("photo-duotone.tif");
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [=](GtkWidget *w) {
        if (chooser_filename(w) != target)
            return false;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(gui.savebutton));
    apptest::TIFFContents saved = apptest::read_tiff(target);
    ASSERT_EQ(uint32_t(W), saved.width);
    ASSERT_FALSE(saved.icc.empty());

    std::string png = tmp.file("proof.png");
    apptest::RunResult r = apptest::run_inkpair(tmp, {"--ink", "#FF8AC5", "--proof", png, source});
    ASSERT_EQ(0, r.status) << r.err;
    GdkPixbuf *proof = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    ASSERT_NE(nullptr, proof);

    FileProof expected(saved);
    ASSERT_NE(nullptr, expected.transform);
    struct View
    {
        const char *name;
        GdkPixbuf *pixbuf;
    } views[] = {{"coarse preview", coarse.pixbuf}, {"full preview", full.pixbuf},
                 {"--proof", proof}};
    for (int p = 0; p < 4; ++p) {
        int x, y;
        centre_of(p, x, y);
        uint8_t want[3];
        expected.At(x, y, want);
        for (const View &v : views) {
            SCOPED_TRACE(std::string(patches[p].name) + " in the " + v.name);
            const uint8_t *got = pixel(v.pixbuf, x, y);
            // The file holds 8-bit CMYK where the previews start from 16 bits, and the display
            // conversion may interpolate: a level or two, never the tens a raw ink is off by.
            for (int i = 0; i < 3; ++i)
                EXPECT_LE(abs(int(got[i]) - int(want[i])), 2)
                    << "channel " << i << ": shown " << int(got[i]) << ", file " << int(want[i]);
        }
    }
    g_object_unref(proof);

    // The window keeps the colour as picked.
    GdkColor now;
    gtk_color_button_get_color(GTK_COLOR_BUTTON(gui.colour), &now);
    EXPECT_EQ(shown[1], now.green);
    EXPECT_EQ(shown[2], now.blue);
    EXPECT_EQ(65535 - shown[1], gui.settings.GetColour()[1]);
}
