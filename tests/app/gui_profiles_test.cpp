// The window with a stored press profile that cannot serve: one message at start-up, and
// previews through the default press profile instead of failing.
#include "tests/app/guitest.h"
#include "threads/errorqueue.h"

using namespace guitest;

TEST_F(GuiTest, UnusableStoredPressProfileIsReportedOnceAndPreviewsStillWork)
{
    cmstest::write_file(profiles + "/default_cmyk.icc",
                        cmstest::read_file(cmstest::gs_profile("default_cmyk.icc")));
    WriteConfig("DefaultCMYKProfile=wide_rgb.icc\n");
    std::vector<std::string> shown;
    auto note = [&](GtkWidget *w) {
        gchar *text = nullptr;
        g_object_get(w, "text", &text, nullptr);
        shown.push_back(text ? text : "");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        return true;
    };
    answer_later(GTK_TYPE_MESSAGE_DIALOG, note);
    GUI gui;
    ASSERT_TRUE(run_until([&] { return !shown.empty(); }));
    EXPECT_EQ("wide_rgb.icc is not a CMYK profile. The default press profile is used instead.",
              shown[0]);

    // Previews go through the stand-in (a failing one would post a message and keep the
    // view empty).
    gui.LoadImage(Image("photo.tif", 40, 30));
    Held coarse(page0(gui));
    EXPECT_NE(nullptr, coarse.pixbuf);
    EXPECT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
    EXPECT_TRUE(ErrorQueue.IsEmpty());
    EXPECT_EQ(1u, shown.size());
}
