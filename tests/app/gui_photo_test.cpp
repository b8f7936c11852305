// Photos in the window as they were taken.
#include "tests/app/guitest.h"

#include "imagesource/cachedimage.h"
#include "tests/imagefiles/imagefixtures.h"

using namespace guitest;

// A photo stored on its side (orientation 6) is shown upright: its 256-pixel copy, the coarse
// preview and the full-resolution one are those of the upright picture.
TEST_F(GuiTest, APhotoStoredOnItsSideIsPreviewedUpright)
{
    const int w = 60, h = 90; // upright
    std::string upright = Image("upright.tif", w, h);
    TIFFRecipe side;
    side.width = h;
    side.height = w;
    side.spp = 3;
    side.photometric = PHOTOMETRIC_RGB;
    side.orientation = 6;
    side.sample = [](int x, int y, int c) {
        int ux, uy;
        exif_shown_at(6, h, w, x, y, ux, uy);
        uint8_t rgb[3];
        busy(ux, uy, rgb);
        return unsigned(rgb[c]);
    };
    write_tiff(tmp.file("side.tif"), side);

    GUI reference;
    reference.LoadImage(upright);
    // Its coarse preview; the sharp one arrives while the second window loads.
    Held upcoarse(page0(reference));
    GUI gui;
    gui.LoadImage(tmp.file("side.tif"));
    ASSERT_NE(nullptr, gui.reducedimage);
    EXPECT_EQ(reference.reducedimage->width, gui.reducedimage->width);
    EXPECT_EQ(reference.reducedimage->height, gui.reducedimage->height);
    ASSERT_NE(nullptr, page0(gui));
    int shownw = 0, shownh = 0;
    pixbufview_get_page_size(PIXBUFVIEW(gui.view), 0, &shownw, &shownh);
    EXPECT_EQ(w, shownw);
    EXPECT_EQ(h, shownh);
    EXPECT_TRUE(same_pixels(upcoarse.pixbuf, page0(gui)));

    Held coarse(page0(gui));
    GdkPixbuf *expected = reference_preview(gui, upright, gui.settings);
    ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
    EXPECT_TRUE(same_pixels(page0(gui), expected));
    g_object_unref(expected);
}
