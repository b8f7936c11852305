// The window's messages about profiles: a stored press profile that cannot serve is reported
// once and the default one previews instead; thrown messages are shown translated.
#include "tests/app/guitest.h"

#include <locale.h>
#include "support/i18n.h"
#include "threads/errorqueue.h"

using namespace guitest;

TEST_F(GuiTest, UnusableStoredPressProfileIsReportedOnceAndPreviewsStillWork)
{
    cmstest::write_file(profiles + "/default_cmyk.icc",
                        cmstest::read_file(cmstest::gs_profile("default_cmyk.icc")));
    WriteConfig("DefaultCMYKProfile=wide_rgb.icc\n");
    std::vector<std::string> shown;
    answer_later(GTK_TYPE_MESSAGE_DIALOG, close_keeping_text(shown));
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

// A message thrown below the window (here by the chain builder) reaches the user in the
// user's language.
TEST_F(GuiTest, ThrownMessagesAreShownTranslated)
{
    WriteConfig("DefaultCMYKProfile=missing.icc\n");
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
    std::string shown;
    {
        GUI gui;
        answer_later(GTK_TYPE_MESSAGE_DIALOG, close_keeping_text(shown));
        gui.LoadImage(Image("photo.tif", 20, 10));
        run_until([&] { return !shown.empty(); });
    }
    unsetenv("LANGUAGE");
    bindtextdomain(INKPAIR_TEXTDOMAIN, "/nonexistent");
    setlocale(LC_MESSAGES, oldlocale.c_str());
    EXPECT_EQ("Umwandlung nach RGB fehlgeschlagen - bitte die ICC-Profile prüfen.", shown);
}
