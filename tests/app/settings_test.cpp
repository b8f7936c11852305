// The colour settings dialog, run for real under a virtual X server and answered from
// timeouts: what each button keeps, writes or undoes, and that the very next preview, through
// the application's factory and through a worker's, follows the new settings.
#include <gtest/gtest.h>
#include <algorithm>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <lcms2.h>
#include "app/coloursettingsdialog.h"
#include "engine/inkpair.h"
#include "cms/cmsprofile.h"
#include "cms/md5.h"
#include "cms/transformfactory.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "support/pathsupport.h"
#include "tests/cms/cmstesthelpers.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/widgets/widgettest.h"
#include "widgets/patheditor.h"
#include "widgets/profileselector.h"
#include "widgets/simplecombo.h"

namespace {

// A file that can't be opened reads as an empty string, so a search for expected text in it simply
// fails.
std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string take(char *text)
{
    std::string s = text ? text : "<none>";
    free(text);
    return s;
}

// A CMYK -> CMYK device link between the two ghostscript press profiles.
std::vector<unsigned char> make_cmyk_link()
{
    cmsHPROFILE a = cmsOpenProfileFromFile(cmstest::gs_profile("default_cmyk.icc").c_str(), "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(cmstest::gs_profile("ps_cmyk.icc").c_str(), "r");
    // The transform must stay open until the device link has been built from it, and the link
    // until its bytes are saved. The returned vector then depends on none of the handles closed
    // below.
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_CMYK_16, b, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 3.4, 0);
    std::vector<unsigned char> bytes = cmstest::save_to_memory(link);
    cmsCloseProfile(link);
    cmsDeleteTransform(t);
    cmsCloseProfile(b);
    cmsCloseProfile(a);
    return bytes;
}

// The keys of the selector's entries, in menu order.
std::vector<std::string> selector_keys(GtkWidget *selector)
{
    std::vector<std::string> keys;
    for (GList *l = PROFILESELECTOR(selector)->optionlist; l; l = l->next)
        keys.push_back(static_cast<ProfileSelectorOption *>(l->data)->key);
    return keys;
}

std::vector<std::string> combo_labels(GtkWidget *combo)
{
    std::vector<std::string> labels;
    for (SimpleComboOption *o = SIMPLECOMBO(combo)->opts->FirstOption(); o; o = o->NextOption())
        labels.push_back(o->label);
    return labels;
}

bool contains(const std::vector<std::string> &list, const std::string &item)
{
    for (const std::string &s : list)
        if (s == item)
            return true;
    return false;
}

// The state of one pending answer, allocated by when_running and deleted by poll_dialog. It holds
// the address of the dialog's pointer, not the widget, so that each tick sees the current value,
// including null once the dialog is destroyed.
struct Poll
{
    GtkWidget **dialog;
    std::function<bool()> act;
    gint64 deadline;
};

// Calls act once the dialog is shown and running modally (gtk_dialog_run makes it modal
// only while it runs, so a response is never sent between two runs), until it returns true.
gboolean poll_dialog(gpointer data)
{
    Poll *p = static_cast<Poll *>(data);
    GtkWidget *d = *p->dialog;
    // The checks run left to right, so act is called only on a dialog that exists, is visible and
    // is modal. When act returns false, nothing is deleted and the next tick tries again.
    if (d && gtk_widget_get_visible(d) && gtk_window_get_modal(GTK_WINDOW(d)) && p->act()) {
        // Nothing of the dialog is touched after act, which may have destroyed it. Returning FALSE
        // removes the timeout, so the deleted Poll isn't used again.
        delete p;
        return FALSE;
    }
    // The monotonic clock counts microseconds; the division gives the milliseconds in which the
    // deadline is kept.
    if (g_get_monotonic_time() / 1000 > p->deadline) {
        ADD_FAILURE() << "the settings dialog was not answered";
        // Cancelling lets the blocked Run return, so an unanswered dialog becomes a test failure
        // instead of a hang.
        if (d)
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        delete p;
        return FALSE;
    }
    return TRUE;
}

// Must be called before Run, which blocks until the dialog is answered. Looks every 20 ms and
// gives up 10 seconds after this call. The dialog object and whatever act captures by reference
// have to live until the answer is given, which holds when Run is called in the same scope.
void when_running(ColourSettingsDialog &d, std::function<bool()> act)
{
    g_timeout_add(20, poll_dialog, new Poll{ &d.dialog, act, g_get_monotonic_time() / 1000 + 10000 });
}

// Answers the folder chooser that "Add..." opens with folder.
void answer_folder_chooser(const std::string &folder)
{
    // The flag is shared because the lambda captures by value: a plain bool would be constant
    // inside it, and each copy of the lambda would have its own.
    auto asked = std::make_shared<bool>(false);
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [=](GtkWidget *w) {
        if (!*asked) {
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(w), folder.c_str());
            *asked = true;
        }
        // The chooser may take up the selection only later, so the folder is selected once and
        // accepted only when the chooser reports it back. Accepting at once could return another
        // folder or none.
        if (take(reinterpret_cast<char *>(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w)))) !=
            folder)
            return false;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
        return true;
    });
}

// Each test gets its own configuration and two profile folders. Only the first is in ProfilePath:
// it holds a CMYK press.icc, a second CMYK profile in a subfolder, an RGB profile and a device
// link. The second folder, extra, is there to be added by a test, and its press.icc has the
// contents of the other CMYK profile, so which folder a name resolves in can be told from the
// result.
class SettingsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable, the folders and the configuration file must all be in place before InkPair
        // is constructed, since its profile manager then already holds the folders from the file,
        // as the last check here confirms.
        setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
        pathsupport_reset_cache();
        profiles = tmp.file("profiles");
        extra = tmp.file("extra");
        ASSERT_TRUE(create_path((profiles + "/vendor").c_str()));
        ASSERT_TRUE(create_path(extra.c_str()));
        std::vector<unsigned char> press = cmstest::read_file(cmstest::gs_profile("default_cmyk.icc"));
        std::vector<unsigned char> other = cmstest::read_file(cmstest::gs_profile("ps_cmyk.icc"));
        cmstest::write_file(profiles + "/press.icc", press);
        cmstest::write_file(profiles + "/vendor/other.icc", other);
        cmstest::write_file(profiles + "/wide.icc", cmstest::read_file(cmstest::gs_profile("a98.icc")));
        cmstest::write_file(profiles + "/cmyklink.icc", make_cmyk_link());
        // The same name in another folder, with other contents.
        cmstest::write_file(extra + "/press.icc", other);
        cmstest::write_file(extra + "/extra.icc", other);

        ASSERT_TRUE(create_path(tmp.file("config").c_str()));
        conffile = tmp.file("config/inkpair.conf");
        // The unnamed stream is closed at the end of this statement, so the file is complete when
        // it is read back into original.
        std::ofstream(conffile) << "[Colour Management]\nProfilePath=" << profiles
                                << "\nDefaultCMYKProfile=press.icc\nProofMode=0\n";
        original = read_text(conffile);
        app.reset(new InkPair);
        ASSERT_EQ(profiles, take(app->profilemanager.GetPaths()));
    }
    void TearDown() override
    {
        app.reset();
        pathsupport_reset_cache();
    }

    // One pixel of the preview of a constant RGB image: duotone, then display conversion.
    std::vector<int> Preview(TransformFactory *factory, std::vector<ISDataType> rgb)
    {
        // A null factory stands for the application's own. The chain is built from the constant
        // source outwards, and the three values of its only pixel are copied out before the chain
        // is destroyed. They range from 0 to 65535.
        DuoToneSettings settings;
        std::unique_ptr<ImageSource> chain(app->ConvertToDisplay(
            app->BuildDuoTone(TestSource::Constant(2, 1, IS_TYPE_RGB, rgb), settings), factory));
        ISDataType *row = chain->GetRow(0);
        return { row[0], row[1], row[2] };
    }

    TempDir tmp;
    std::string profiles, extra, conffile, original;
    std::unique_ptr<InkPair> app;
};

const std::vector<ISDataType> WHITE = { 65535, 65535, 65535 };
// A colour that needs ink, so its preview depends on the press profile as well as on the proofing
// mode.
const std::vector<ISDataType> REDDISH = { 60000, 20000, 15000 };

TEST_F(SettingsDialogTest, ProofingComboShowsTheModeAndOkStoresTheChosenOne)
{
    // The value in the settings when the dialog is built, the combo index it must show, and the
    // index picked before OK. The combo has four entries, so a stored 7 shows as index 3.
    struct Case { const char *name; int stored; int shown; int chosen; };
    const Case cases[] = {
        { "none to simulate print", 0, 0, 1 },
        { "simulate print to adapt white", 1, 1, 2 },
        { "adapt white to none", 2, 2, 0 },
        { "adapt white to inks on paper", 2, 2, 3 },
        { "an edited value beyond the table shows the last mode", 7, 3, 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app->profilemanager.SetInt("ProofMode", c.stored);
        ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
        EXPECT_EQ((std::vector<std::string>{ "None", "Simulate Print", "Simulate Print, Adapt White",
                                             "Inks on paper" }),
                  combo_labels(d.proofmode));
        // No entry has index -1, so a callback that never ran can't look like a correct reading.
        int shown = -1;
        when_running(d, [&] {
            // The index is read before the new one is set, as it is the stored mode's display that
            // is being tested.
            shown = simplecombo_get_index(SIMPLECOMBO(d.proofmode));
            simplecombo_set_index(SIMPLECOMBO(d.proofmode), c.chosen);
            gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
            return true;
        });
        EXPECT_EQ(GTK_RESPONSE_OK, d.Run());
        EXPECT_EQ(c.shown, shown);
        EXPECT_EQ(c.chosen, app->profilemanager.GetInt("ProofMode"));
    }
}

TEST_F(SettingsDialogTest, DialogHasItsTitleButtonsAndWidgets)
{
    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    EXPECT_STREQ("Setup colour options...", gtk_window_get_title(GTK_WINDOW(d.dialog)));
    for (const char *stock : { "gtk-save", "gtk-cancel", "gtk-ok" })
        EXPECT_NE(nullptr, find_button(d.dialog, stock)) << stock;

    // CMYK profiles only, no device links, each file name once, no "None" entry.
    std::vector<std::string> keys = selector_keys(d.profileselector);
    // other.icc lies in the vendor subfolder, so its presence shows that subfolders are searched.
    // wide.icc is missing because it is an RGB profile, and cmyklink.icc because it is a device
    // link, though both its sides are CMYK.
    EXPECT_TRUE(contains(keys, "press.icc"));
    EXPECT_TRUE(contains(keys, "other.icc"));
    EXPECT_FALSE(contains(keys, "wide.icc"));
    EXPECT_FALSE(contains(keys, "cmyklink.icc"));
    EXPECT_FALSE(contains(keys, "<None>"));
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ("Other...", keys.back());
    EXPECT_STREQ("press.icc", profileselector_get_filename(PROFILESELECTOR(d.profileselector)));
}

TEST_F(SettingsDialogTest, OkAppliesTheChoicesWithoutWritingTheFile)
{
    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    when_running(d, [&] {
        simplecombo_set_index(SIMPLECOMBO(d.proofmode), 1);
        // A full path inside a profile folder is kept as the name the folders resolve.
        profileselector_set_filename(PROFILESELECTOR(d.profileselector),
                                     (profiles + "/vendor/other.icc").c_str());
        gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
        return true;
    });
    EXPECT_EQ(GTK_RESPONSE_OK, d.Run());
    EXPECT_EQ(1, app->profilemanager.GetInt("ProofMode"));
    EXPECT_STREQ("other.icc", app->profilemanager.GetString("DefaultCMYKProfile"));
    EXPECT_STREQ(profiles.c_str(), app->profilemanager.GetString("ProfilePath"));
    // OK changes only the settings in memory; the file must still be identical to what SetUp
    // wrote.
    EXPECT_EQ(original, read_text(conffile));
}

TEST_F(SettingsDialogTest, SaveWritesTheChoicesAndTheFoldersAndTheyReadBack)
{
    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    when_running(d, [&] {
        // The answer is scheduled before the click, because the click opens the chooser and the
        // lines after it already rely on the added folder.
        answer_folder_chooser(extra);
        gtk_button_clicked(GTK_BUTTON(find_button(d.patheditor, "Add...")));
        simplecombo_set_index(SIMPLECOMBO(d.proofmode), 2);
        // This bare name can be resolved only once extra is among the folders, so it has to follow
        // the click on "Add...".
        profileselector_set_filename(PROFILESELECTOR(d.profileselector), "extra.icc");
        gtk_dialog_response(GTK_DIALOG(d.dialog), COLOURSETTINGS_RESPONSE_SAVE);
        return true;
    });
    EXPECT_EQ(COLOURSETTINGS_RESPONSE_SAVE, d.Run());

    // The folders are joined by a semicolon, with the added one last.
    std::string folders = profiles + ";" + extra;
    std::string text = read_text(conffile);
    EXPECT_NE(std::string::npos, text.find("ProofMode=2\n")) << text;
    EXPECT_NE(std::string::npos, text.find("DefaultCMYKProfile=extra.icc\n")) << text;
    EXPECT_NE(std::string::npos, text.find("ProfilePath=" + folders + "\n")) << text;

    app.reset(new InkPair);
    // These values come from a newly constructed InkPair, so they show what was read from the file
    // and not what the dialog left in memory.
    EXPECT_EQ(2, app->profilemanager.GetInt("ProofMode"));
    EXPECT_STREQ("extra.icc", app->profilemanager.GetString("DefaultCMYKProfile"));
    EXPECT_EQ(folders, take(app->profilemanager.GetPaths()));
}

TEST_F(SettingsDialogTest, SaveCreatesAMissingConfigurationFolder)
{
    // Neither fresh nor the config folder inside it exists yet. The application is constructed
    // again after the change so that it works with the new location.
    setenv("XDG_CONFIG_HOME", tmp.file("fresh/config").c_str(), 1);
    app.reset(new InkPair);
    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    when_running(d, [&] {
        gtk_dialog_response(GTK_DIALOG(d.dialog), COLOURSETTINGS_RESPONSE_SAVE);
        return true;
    });
    EXPECT_EQ(COLOURSETTINGS_RESPONSE_SAVE, d.Run());
    EXPECT_NE(std::string::npos,
              read_text(tmp.file("fresh/config/inkpair.conf")).find("[Colour Management]"));
}

TEST_F(SettingsDialogTest, CancelAfterAddingAFolderRestoresTheFolders)
{
    // Set to 1, which differs both from the file's 0 and from the 0 chosen below, so that only a
    // real return to the earlier value passes.
    app->profilemanager.SetInt("ProofMode", 1);
    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    std::vector<std::string> listed;
    std::string folders;
    when_running(d, [&] {
        answer_folder_chooser(extra);
        gtk_button_clicked(GTK_BUTTON(find_button(d.patheditor, "Add...")));
        // The folder reaches the manager and the selector before anything is confirmed.
        folders = take(app->profilemanager.GetPaths());
        listed = selector_keys(d.profileselector);
        simplecombo_set_index(SIMPLECOMBO(d.proofmode), 0);
        profileselector_set_filename(PROFILESELECTOR(d.profileselector), "extra.icc");
        gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_CANCEL);
        return true;
    });
    EXPECT_EQ(GTK_RESPONSE_CANCEL, d.Run());
    EXPECT_EQ(profiles + ";" + extra, folders);
    EXPECT_TRUE(contains(listed, "extra.icc"));

    EXPECT_EQ(profiles, take(app->profilemanager.GetPaths()));
    EXPECT_EQ(1, app->profilemanager.GetInt("ProofMode"));
    EXPECT_STREQ("press.icc", app->profilemanager.GetString("DefaultCMYKProfile"));
    // The profile list is rebuilt from the restored folders.
    EXPECT_EQ(nullptr, app->profilemanager.FindProfileInfo("extra.icc"));
    app->profilemanager.GetFirstProfileInfo();
    EXPECT_EQ(nullptr, app->profilemanager.FindProfileInfo("extra.icc"));
    // press.icc must still be found; otherwise an empty profile list would pass the two checks for
    // extra.icc.
    EXPECT_NE(nullptr, app->profilemanager.FindProfileInfo("press.icc"));
}

TEST_F(SettingsDialogTest, ClosingTheWindowRunsTheDialogAgain)
{
    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    bool reopened = false;
    when_running(d, [&] {
        // Imitates the window manager's request to close the window, which ends the current
        // gtk_dialog_run without one of the dialog's buttons.
        GdkEvent *event = gdk_event_new(GDK_DELETE);
        // gdk_event_free releases the event's window, so the event needs a reference of its own.
        event->any.window = GDK_WINDOW(g_object_ref(d.dialog->window));
        event->any.send_event = TRUE;
        gtk_main_do_event(event);
        gdk_event_free(event);
        // The second answer waits until the dialog is modal again, so it reaches the reopened
        // dialog. Both runs happen inside the single call to Run below.
        when_running(d, [&] {
            reopened = true;
            simplecombo_set_index(SIMPLECOMBO(d.proofmode), 1);
            gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
            return true;
        });
        return true;
    });
    EXPECT_EQ(GTK_RESPONSE_OK, d.Run());
    EXPECT_TRUE(reopened);
    EXPECT_EQ(1, app->profilemanager.GetInt("ProofMode"));
}

TEST_F(SettingsDialogTest, DestroyedDialogEndsTheRunAsCancel)
{
    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    when_running(d, [&] {
        answer_folder_chooser(extra);
        gtk_button_clicked(GTK_BUTTON(find_button(d.patheditor, "Add...")));
        simplecombo_set_index(SIMPLECOMBO(d.proofmode), 1);
        // Destroys the dialog in the middle of the run, after a folder was added and a mode
        // picked. Run has to return as for Cancel, clear the dialog pointer and undo the folder,
        // and the picked mode must not be stored.
        gtk_widget_destroy(d.dialog);
        return true;
    });
    EXPECT_EQ(GTK_RESPONSE_CANCEL, d.Run());
    EXPECT_EQ(nullptr, d.dialog);
    EXPECT_EQ(profiles, take(app->profilemanager.GetPaths()));
    EXPECT_EQ(0, app->profilemanager.GetInt("ProofMode"));
}

TEST_F(SettingsDialogTest, SimulatePrintShowsThePressPaperWhite)
{
    // Paper white of the press profile shown absolutely, straight from lcms.
    cmsHPROFILE press = cmsOpenProfileFromFile((profiles + "/press.icc").c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The absolute intent keeps the tint of the paper. A relative one would map the paper to the
    // display's white and leave nothing to compare.
    cmsHTRANSFORM t = cmsCreateTransform(press, TYPE_CMYK_16, srgb, TYPE_RGB_16,
                                         INTENT_ABSOLUTE_COLORIMETRIC, 0);
    cmsUInt16Number noink[4] = { 0, 0, 0, 0 }, paper[3];
    cmsDoTransform(t, noink, paper, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(press);
    // With a paper close to white, the previews with and without simulation would look alike and
    // the test would prove nothing.
    ASSERT_LT(paper[2], 60000) << "the press paper must differ from screen white";

    // Made and used before the setting changes, then used again afterwards, so that a transform
    // kept from the old mode would be noticed.
    TransformFactory worker(&app->profilemanager);
    // The cast gives both elements the same type, which the braced list needs. Without proofing,
    // white must stay nearly white: at least 65000 of 65535.
    for (TransformFactory *f : { (TransformFactory *)nullptr, &worker })
        for (int v : Preview(f, WHITE))
            EXPECT_GE(v, 65000);

    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    when_running(d, [&] {
        simplecombo_set_index(SIMPLECOMBO(d.proofmode), 1);
        gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
        return true;
    });
    ASSERT_EQ(GTK_RESPONSE_OK, d.Run());

    for (TransformFactory *f : { (TransformFactory *)nullptr, &worker }) {
        SCOPED_TRACE(f ? "worker factory" : "application factory");
        std::vector<int> shown = Preview(f, WHITE);
        // One 8-bit level is 257 in 16-bit values, so a tolerance of 256 stays just below one
        // level.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(paper[i], shown[i], 256) << "channel " << i;
    }
}

// The coarse preview goes through the application's factory and the full one through the
// worker's; both hold transforms made before the dialog. What they show afterwards must be
// what factories that never saw the old settings show.
TEST_F(SettingsDialogTest, NextPreviewFollowsEveryChangeInBothFactories)
{
    struct Case { const char *name; std::function<void(ColourSettingsDialog &)> change; };
    const Case cases[] = {
        { "proofing mode", [](ColourSettingsDialog &d) {
              simplecombo_set_index(SIMPLECOMBO(d.proofmode), 1);
          } },
        { "press profile", [](ColourSettingsDialog &d) {
              profileselector_set_filename(PROFILESELECTOR(d.profileselector), "other.icc");
          } },
        { "folders: the press profile's name now resolves elsewhere",
          [this](ColourSettingsDialog &d) {
              // The added folder goes to the end of the list, so the first row is still the
              // original folder. Removing that row leaves only extra, where the unchanged name
              // press.icc belongs to a profile with other contents.
              answer_folder_chooser(extra);
              gtk_button_clicked(GTK_BUTTON(find_button(d.patheditor, "Add...")));
              PathEditor *editor = PATHEDITOR(d.patheditor);
              GtkTreeIter first;
              gtk_tree_model_get_iter_first(GTK_TREE_MODEL(editor->liststore), &first);
              gtk_tree_selection_select_iter(
                  gtk_tree_view_get_selection(GTK_TREE_VIEW(editor->treeview)), &first);
              gtk_button_clicked(GTK_BUTTON(find_button(d.patheditor, "Remove")));
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // OK never writes the file, so a new application starts each case from the same settings
        // again. The worker comes after it because it uses that application's profile manager.
        app.reset(new InkPair);
        TransformFactory worker(&app->profilemanager);
        // Rendering through both factories before the change gives each of them a chance to keep
        // old transforms, which is what the checks after the dialog look for.
        std::vector<int> before = Preview(nullptr, REDDISH);
        EXPECT_EQ(before, Preview(&worker, REDDISH));

        ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
        when_running(d, [&] {
            c.change(d);
            gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
            return true;
        });
        ASSERT_EQ(GTK_RESPONSE_OK, d.Run());

        TransformFactory fresh(&app->profilemanager);
        std::vector<int> expected = Preview(&fresh, REDDISH);
        // Makes sure the change is visible in this colour. Otherwise outdated transforms would
        // give the expected values too, and the next two checks would pass with them.
        EXPECT_NE(before, expected);
        EXPECT_EQ(expected, Preview(nullptr, REDDISH));
        EXPECT_EQ(expected, Preview(&worker, REDDISH));
    }
}

// Finds the dialog by its title among the open windows, and gives null if there is none. A window
// may have no title, hence the null check; g_list_free releases only the list and not the windows
// in it.
GtkWidget *settings_window()
{
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        const char *title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (title && std::string(title) == "Setup colour options...")
            found = GTK_WIDGET(l->data);
    }
    g_list_free(tops);
    return found;
}

TEST_F(SettingsDialogTest, RunFunctionAppliesAndDestroysTheDialog)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *transientfor = nullptr;
    answer_later(GTK_TYPE_DIALOG, [&](GtkWidget *w) {
        // Other dialogs are passed over, and the settings dialog is answered only once it is
        // modal, which means that its run has started.
        if (w != settings_window() || !gtk_window_get_modal(GTK_WINDOW(w)))
            return false;
        // Noted here because the dialog no longer exists when the function under test returns.
        transientfor = GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(w)));
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        return true;
    });
    // The stored name differs from the file's press.icc. Confirming the untouched dialog must keep
    // it in memory and leave the file as it was.
    app->profilemanager.SetString("DefaultCMYKProfile", "other.icc");
    colour_settings_dialog_run(app.get(), &app->profilemanager, GTK_WINDOW(window));
    EXPECT_EQ(window, transientfor);
    EXPECT_EQ(nullptr, settings_window());
    EXPECT_STREQ("other.icc", app->profilemanager.GetString("DefaultCMYKProfile"));
    EXPECT_EQ(original, read_text(conffile));
    gtk_widget_destroy(window);
}

} // namespace

// Two press.icc in two folders: whichever the user chooses is stored so that it, and not
// its namesake, is the press profile the duotone then carries.
TEST_F(SettingsDialogTest, SameNamedPressProfilesAreEachUsedWhenChosen)
{
    // The added folder is searched after the original one, so the bare name press.icc means the
    // file in profiles. The one in extra can be told apart only by its full path.
    app->profilemanager.AddPath(extra.c_str());
    struct Case
    {
        std::string file, stored;
    } cases[] = {
        {extra + "/press.icc", extra + "/press.icc"},  // the bare name finds the other one
        {profiles + "/press.icc", "press.icc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
        when_running(d, [&] {
            profileselector_set_filename(PROFILESELECTOR(d.profileselector), c.file.c_str());
            gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
            return true;
        });
        EXPECT_EQ(GTK_RESPONSE_OK, d.Run());
        EXPECT_STREQ(c.stored.c_str(), app->profilemanager.GetString("DefaultCMYKProfile"));
        DuoToneSettings settings;
        std::unique_ptr<ImageSource> duotone(
            app->BuildDuoTone(TestSource::Constant(2, 1, IS_TYPE_RGB, WHITE), settings));
        RefCountPointer<CMSProfile> carried = duotone->GetEmbeddedProfile();
        ASSERT_TRUE(carried);
        CMSProfile chosen(c.file.c_str());
        // Both files have the same name, so the digest of the contents decides which of them the
        // duotone carries.
        EXPECT_STREQ(chosen.GetMD5()->GetPrintableDigest(), carried->GetMD5()->GetPrintableDigest());
    }
}

// A stored press profile that has become unusable is named when the dialog opens, and the
// selector is not set to it.
TEST_F(SettingsDialogTest, UnusableStoredPressProfileIsReportedWhenTheDialogOpens)
{
    app->profilemanager.SetString("DefaultCMYKProfile", "wide.icc");
    std::string shown;
    // Scheduled before the dialog is constructed, so that the message can be answered however
    // early it appears.
    answer_later(GTK_TYPE_MESSAGE_DIALOG, close_keeping_text(shown));
    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    std::string selected;
    when_running(d, [&] {
        // Returning false makes poll_dialog ask again at its next tick, so the dialog is cancelled
        // only after the message has been read.
        if (shown.empty())
            return false;
        const char *f = profileselector_get_filename(PROFILESELECTOR(d.profileselector));
        selected = f ? f : "";
        gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_CANCEL);
        return true;
    });
    d.Run();
    EXPECT_EQ("wide.icc is not a CMYK profile.", shown);
    EXPECT_NE("wide.icc", selected);
}

TEST_F(SettingsDialogTest, OkAndSaveWaitForAUsablePressProfileAndSayWhy)
{
    // Folders without a CMYK profile leave nothing to print with.
    std::string rgbonly = tmp.file("rgbonly");
    ASSERT_TRUE(create_path(rgbonly.c_str()));
    cmstest::write_file(rgbonly + "/wide.icc", cmstest::read_file(cmstest::gs_profile("a98.icc")));
    app->profilemanager.SetString("DefaultCMYKProfile", "");
    app->profilemanager.SetPaths(rgbonly.c_str());
    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    // Each starts at the opposite of what is expected, so a callback that never ran fails the
    // checks instead of satisfying them.
    bool okbefore = true, savebefore = true, okafter = false, saveafter = false;
    std::string reasonbefore, reasonafter = "<unread>";
    when_running(d, [&] {
        okbefore = gtk_widget_is_sensitive(find_button(d.dialog, "gtk-ok"));
        savebefore = gtk_widget_is_sensitive(find_button(d.dialog, "gtk-save"));
        reasonbefore = gtk_label_get_text(GTK_LABEL(d.reason));
        // A folder with press profiles, then one of them chosen from the menu.
        answer_folder_chooser(profiles);
        gtk_button_clicked(GTK_BUTTON(find_button(d.patheditor, "Add...")));
        std::vector<std::string> keys = selector_keys(d.profileselector);
        // The keys are in menu order, so the position in the vector is also the menu index. If
        // press.icc is missing, the position equals the size of the list, which the next check
        // catches.
        int press = int(std::find(keys.begin(), keys.end(), "press.icc") - keys.begin());
        EXPECT_LT(size_t(press), keys.size());
        // Chooses through the menu, as a user does, so the buttons and the reason have to follow
        // the selector's own change and not a call to set the file name.
        gtk_option_menu_set_history(GTK_OPTION_MENU(PROFILESELECTOR(d.profileselector)->optionmenu),
                                    guint(press));
        okafter = gtk_widget_is_sensitive(find_button(d.dialog, "gtk-ok"));
        saveafter = gtk_widget_is_sensitive(find_button(d.dialog, "gtk-save"));
        reasonafter = gtk_label_get_text(GTK_LABEL(d.reason));
        gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
        return true;
    });
    EXPECT_EQ(GTK_RESPONSE_OK, d.Run());
    EXPECT_FALSE(okbefore);
    EXPECT_FALSE(savebefore);
    EXPECT_EQ("Choose a press profile (CMYK) to use these settings.", reasonbefore);
    EXPECT_TRUE(okafter);
    EXPECT_TRUE(saveafter);
    EXPECT_EQ("", reasonafter);
    EXPECT_STREQ("press.icc", app->profilemanager.GetString("DefaultCMYKProfile"));
}

TEST_F(SettingsDialogTest, PaperProofIntentBlackPointAndChosenProfilesAreStoredAndUntouchedOnesStay)
{
    app->profilemanager.SetString("DefaultRGBProfile", "<Built-in sRGB profile>");
    {
        ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
        // The paper widget is a container whose child is the text entry, so any name can be typed.
        GtkEntry *paper = GTK_ENTRY(gtk_bin_get_child(GTK_BIN(d.paper)));
        EXPECT_STREQ("white", gtk_entry_get_text(paper));
        when_running(d, [&] {
            gtk_entry_set_text(paper, "kraft");
            // The position in the combo is not the stored number: index 2 is stored as ProofIntent
            // 1, which is lcms's number for relative colorimetric.
            simplecombo_set_index(SIMPLECOMBO(d.proofintent), 2); // relative colorimetric
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d.blackpoint), TRUE);
            // The monitor profile chosen from the list, as a user picks it.
            std::vector<std::string> keys = selector_keys(d.monitorprofile);
            auto wide = std::find(keys.begin(), keys.end(), "wide.icc");
            EXPECT_NE(keys.end(), wide);
            gtk_option_menu_set_history(GTK_OPTION_MENU(PROFILESELECTOR(d.monitorprofile)->optionmenu),
                                        guint(wide - keys.begin()));
            gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
            return true;
        });
        EXPECT_EQ(GTK_RESPONSE_OK, d.Run());
    }
    EXPECT_STREQ("kraft", app->profilemanager.GetString("Paper"));
    EXPECT_EQ(1, app->profilemanager.GetInt("ProofIntent"));
    EXPECT_EQ(1, app->profilemanager.GetInt("ProofBlackPointCompensation"));
    // This setting was not touched in the dialog, so it must come through OK unchanged while its
    // neighbours are replaced.
    EXPECT_STREQ("<Built-in sRGB profile>", app->profilemanager.GetString("DefaultRGBProfile"));
    EXPECT_STREQ("wide.icc", app->profilemanager.GetString("MonitorProfile"));
    // Relative colorimetric with black point compensation is the proof's intent now.
    EXPECT_EQ(2, app->ProofIntent(4));

    ColourSettingsDialog d(&app->profilemanager, app.get(), nullptr);
    when_running(d, [&] {
        gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(d.paper))), "newsprint");
        gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
        return true;
    });
    // This paper name is refused: the exception comes out of Run after OK, and the stored paper
    // stays "kraft" from the first dialog.
    EXPECT_THROW(d.Run(), const char *);
    EXPECT_STREQ("kraft", app->profilemanager.GetString("Paper"));
}
