// ProfileSelector over a profile manager whose folders hold profiles made here with lcms:
// which profiles are listed and how, choosing entries, "Other..." (answered from the test),
// relative names, and rebuilding.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include "cms/profilemanager.h"
#include "imagesource/imagesource_types.h"
#include "support/debug.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/widgets/widgettest.h"
#include "widgets/profileselector.h"

namespace {

// Lightness falls by a quarter of each ink, so no ink gives 65535 and four full inks give 65535 -
// 4 * 16383 = 3. Dividing before adding keeps the sum within 16 bits. The other two outputs are
// constant, so the ink mix moves only the first one.
cmsInt32Number cmyk_to_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void *)
{
    out[0] = cmsUInt16Number(65535 - (in[0] / 4 + in[1] / 4 + in[2] / 4 + in[3] / 4));
    out[1] = out[2] = 0x8080;
    return TRUE;
}

// Rough inverse of cmyk_to_lab that uses black alone: full lightness 65535 gives no ink, lightness
// 0 gives full black, and the other two inputs are ignored.
cmsInt32Number lab_to_cmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void *)
{
    out[0] = out[1] = out[2] = 0;
    out[3] = cmsUInt16Number(65535 - in[0]);
    return TRUE;
}

// Shared last step of the profile writers. It takes over the handle: after a successful save the
// profile is closed here, so callers must not use or close h again.
void describe_and_save(cmsHPROFILE h, const char *description, const std::string &path)
{
    cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    // cmsWriteTag stores its own copy of the text, so the local one is freed here.
    cmsMLUfree(mlu);
    ASSERT_TRUE(cmsSaveProfileToFile(h, path.c_str())) << path;
    cmsCloseProfile(h);
}

void write_cmyk_profile(const std::string &path, const char *description)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // One table per direction: device to Lab takes 4 channels to 3, Lab to device takes 3 to 4.
    // The channel counts must match what each sampler reads and writes.
    struct { cmsTagSignature tag; int in, out; cmsSAMPLER16 sampler; } luts[] = {
        { cmsSigAToB0Tag, 4, 3, cmyk_to_lab },
        { cmsSigBToA0Tag, 3, 4, lab_to_cmyk },
    };
    for (auto &l : luts)
    {
        cmsPipeline *pipe = cmsPipelineAlloc(nullptr, l.in, l.out);
        // Two grid points per input give 2^4 = 16 nodes for the CMYK table and 2^3 = 8 for the Lab
        // one. That is enough because both samplers are practically linear. The table starts
        // without data and is filled by the sampling call that follows.
        cmsStage *clut = cmsStageAllocCLut16bit(nullptr, 2, l.in, l.out, nullptr);
        cmsStageSampleCLut16bit(clut, l.sampler, nullptr, 0);
        // From here the pipeline owns the stage, so freeing the pipeline after the tag is written
        // releases both.
        cmsPipelineInsertStage(pipe, cmsAT_BEGIN, clut);
        cmsWriteTag(h, l.tag, pipe);
        cmsPipelineFree(pipe);
    }
    describe_and_save(h, description, path);
}

void write_rgb_profile(const std::string &path, const char *description)
{
    describe_and_save(cmsCreate_sRGBProfile(), description, path);
}

// The link's colour space is CMYK too, so a colour space check alone would let it through; only
// its device class sets it apart from the press profiles. The ink limit is 300 percent out of a
// possible 400.
void write_cmyk_devicelink(const std::string &path, const char *description)
{
    describe_and_save(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300), description, path);
}

// 55 characters, well over the 42 that a label may have, and starting with Z so that it sorts to
// one end of the list.
const char *LONG_LABEL = "Zebra press profile with a very long description indeed";

// Handler for "changed"; data points to the int that counts the emissions.
void count_changed(GtkWidget *, gpointer data) { ++*static_cast<int *>(data); }

// Folders: one/ (press.icc, alpha.icc, long.icc, rgb.icc, link.icm, broken.icc),
// two/sub/ (another press.icc, described alike), and elsewhere/ outside the profile folders.
class ProfileSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        one = dir.file("one");
        two = dir.file("two");
        elsewhere = dir.file("elsewhere");
        // g_mkdir makes one level only, so "two" has to come before "two/sub".
        for (const std::string &d : { one, two, two + "/sub", elsewhere })
            ASSERT_EQ(0, g_mkdir(d.c_str(), 0700));
        write_cmyk_profile(one + "/press.icc", "Beta press");
        // Same file name and same description as the one before: only the path below the profile
        // folder can tell the two apart.
        write_cmyk_profile(two + "/sub/press.icc", "Beta press");
        write_cmyk_profile(one + "/alpha.icc", "Alpha press");
        write_cmyk_profile(one + "/long.icc", LONG_LABEL);
        write_rgb_profile(one + "/rgb.icc", "Screen RGB");
        write_cmyk_devicelink(one + "/link.icm", "Ink limit link");
        std::ofstream(one + "/broken.icc") << "not a profile";
        write_cmyk_profile(elsewhere + "/outside.icc", "Outside press");

        pm = new ProfileManager(nullptr, "[Colour Management]");
        // Leaves the two folders added next as the only ones searched, so the expected lists do
        // not depend on the machine.
        pm->ClearPaths();
        pm->AddPath((one + ";" + two).c_str());
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    }
    void TearDown() override
    {
        // The selector goes with the window that contains it. It was built on pm, so the manager
        // is deleted last.
        gtk_widget_destroy(window);
        settle();
        delete pm;
    }
    // Builds the selector inside the test window, which owns it; a GtkWindow holds one child, so
    // call this once per test. The counter is connected after construction, so the initial fill is
    // not counted in changes.
    ProfileSelector *make(int colourspace, bool devicelinks, bool none)
    {
        GtkWidget *w = profileselector_new(pm, colourspace, devicelinks, none);
        gtk_container_add(GTK_CONTAINER(window), w);
        gtk_widget_show_all(window);
        g_signal_connect(w, "changed", G_CALLBACK(count_changed), &changes);
        settle();
        return PROFILESELECTOR(w);
    }
    static std::vector<std::string> keys(ProfileSelector *ps)
    {
        std::vector<std::string> out;
        for (GList *l = ps->optionlist; l; l = l->next)
        {
            auto *o = static_cast<ProfileSelectorOption *>(l->data);
            out.push_back(o->key ? o->key : "(null)");
        }
        return out;
    }
    // An index past the end makes g_list_nth_data return null, which comes out as "(none)" rather
    // than a crash.
    static std::string label(ProfileSelector *ps, int index)
    {
        auto *o = static_cast<ProfileSelectorOption *>(g_list_nth_data(ps->optionlist, index));
        return o && o->label ? o->label : "(none)";
    }
    static int shown(ProfileSelector *ps)
    {
        return gtk_option_menu_get_history(GTK_OPTION_MENU(ps->optionmenu));
    }
    // As the user does it: highlight a menu entry and activate it.
    static void choose(ProfileSelector *ps, int index)
    {
        // The list returned is a new one, but the items in it still belong to the menu, so only
        // the list is freed.
        GList *items = gtk_container_get_children(GTK_CONTAINER(ps->menu));
        GtkWidget *item = GTK_WIDGET(g_list_nth_data(items, guint(index)));
        g_list_free(items);
        gtk_menu_shell_select_item(GTK_MENU_SHELL(ps->menu), item);
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(ps->menu), item, TRUE);
        settle();
    }
    static std::string filename(ProfileSelector *ps)
    {
        // A null name becomes "(null)", so tests can compare it like any other string.
        const char *f = profileselector_get_filename(ps);
        return f ? f : "(null)";
    }
    TempDir dir;
    std::string one, two, elsewhere;
    ProfileManager *pm = nullptr;
    GtkWidget *window = nullptr;
    int changes = 0;
};

TEST_F(ProfileSelectorTest, ListsUsableCmykProfilesByFileAndLabelDescending)
{
    TempDir logdir;
    // Logging is raised and redirected only while the selector is built, so the text read back
    // below comes from filling the list.
    std::string log = logdir.file("log");
    Debug.SetLogFile(log);
    int oldlevel = Debug.SetLevel(4);
    ProfileSelector *ps = make(IS_TYPE_CMYK, false, false);
    Debug.SetLevel(oldlevel);
    Debug.SetLogFile("/dev/null");

    // Both press.icc are listed, each under the name that finds it again, and their equal
    // descriptions are told apart by those names.
    EXPECT_EQ((std::vector<std::string>{ "long.icc", "sub/press.icc", "press.icc", "alpha.icc",
                                         "Other..." }),
              keys(ps));
    EXPECT_EQ("Beta press (sub/press.icc)", label(ps, 1));
    EXPECT_EQ("Beta press (press.icc)", label(ps, 2));
    EXPECT_EQ("Alpha press", label(ps, 3));
    EXPECT_EQ("Other...", label(ps, 4));

    // Ellipsized to 42 bytes.
    std::string l = label(ps, 0);
    // 39 bytes of the description plus three dots, ending in "long de...".
    EXPECT_EQ(42u, l.size());
    EXPECT_EQ(std::string(LONG_LABEL).substr(0, 39) + "...", l);

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rgb.icc, link.icm and broken.icc are each left out for a different reason. The list alone
    // would show only that they are absent, the messages show why.
    EXPECT_NE(std::string::npos, text.find("Profile Selector: Ignoring profile - wrong colourspace"));
    EXPECT_NE(std::string::npos,
              text.find("Profile Selector: Ignoring profile - can't use devicelinks"));
    EXPECT_NE(std::string::npos, text.find("Error opening profile: "));

    // The first entry starts out current.
    EXPECT_EQ("long.icc", filename(ps));
    EXPECT_EQ(0, shown(ps));
    EXPECT_EQ(0, changes);
}

TEST_F(ProfileSelectorTest, NoneEntryAndDeviceLinksOnRequest)
{
    ProfileSelector *ps = make(IS_TYPE_CMYK, true, true);
    // Entries run by label, not by file name: Zebra, Ink, Beta, Alpha. That puts link.icm between
    // long.icc and sub/press.icc, while "<None>" stays first and "Other..." last.
    EXPECT_EQ((std::vector<std::string>{ "<None>", "long.icc", "link.icm", "sub/press.icc",
                                         "press.icc", "alpha.icc", "Other..." }),
              keys(ps));
    EXPECT_EQ("None", label(ps, 0));
    EXPECT_EQ("<None>", filename(ps));

    // Without a filter, RGB and the built-in profiles come too.
    ProfileSelector *any = PROFILESELECTOR(profileselector_new(pm, 0, false, false));
    // This selector is never put in a container, so the test takes the floating reference itself
    // and drops it after destroying the widget.
    g_object_ref_sink(any);
    std::vector<std::string> k = keys(any);
    EXPECT_NE(k.end(), std::find(k.begin(), k.end(), "rgb.icc"));
    EXPECT_NE(k.end(), std::find(k.begin(), k.end(), "<Built-in sRGB profile>"));
    gtk_widget_destroy(GTK_WIDGET(any));
    g_object_unref(any);
}

TEST_F(ProfileSelectorTest, ChoosingAnEntry)
{
    ProfileSelector *ps = make(IS_TYPE_CMYK, false, false);
    // Positions in this list: 0 long.icc, 1 sub/press.icc, 2 press.icc, 3 alpha.icc, 4 "Other...".
    choose(ps, 3);
    EXPECT_EQ("alpha.icc", filename(ps));
    EXPECT_EQ(1, changes);
    GtkTooltipsData *tip = gtk_tooltips_data_get(ps->optionmenu);
    ASSERT_NE(nullptr, tip);
    EXPECT_STREQ("alpha.icc", tip->tip_text);

    // The entry already current: nothing.
    choose(ps, 3);
    EXPECT_EQ(1, changes);
    choose(ps, 2);
    EXPECT_EQ("press.icc", filename(ps));
    EXPECT_EQ(2, changes);
    choose(ps, 1);
    EXPECT_EQ("sub/press.icc", filename(ps));
    EXPECT_EQ(3, changes);
}

TEST_F(ProfileSelectorTest, OtherCancelledKeepsTheFile)
{
    ProfileSelector *ps = make(IS_TYPE_CMYK, false, false);
    profileselector_set_filename(ps, "press.icc");
    std::string title;
    // The answer has to be arranged before choose(), because that call is what brings the dialog
    // up.
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        title = gtk_window_get_title(GTK_WINDOW(w));
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        return true;
    });
    choose(ps, 4);
    EXPECT_EQ("Choose ICC Profile...", title);
    EXPECT_EQ("press.icc", filename(ps));
    EXPECT_EQ(2, shown(ps));
    // "changed" is emitted even though the dialog was cancelled and the file is the same; setting
    // the name beforehand did not count.
    EXPECT_EQ(1, changes);
}

// Without any usable profile "Other..." is the only entry and stays shown: choosing it
// again must still open the dialog.
TEST_F(ProfileSelectorTest, OtherOpensTheDialogEvenWhenItIsShown)
{
    // Cleared before the selector is built, so its first fill already finds no profiles.
    pm->ClearPaths();
    ProfileSelector *ps = make(IS_TYPE_CMYK, false, false);
    ASSERT_EQ(std::vector<std::string>{ "Other..." }, keys(ps));
    EXPECT_EQ("(null)", filename(ps));
    int asked = 0;
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
            ++asked;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
            return true;
        });
        choose(ps, 0);
        EXPECT_EQ(i + 1, asked);
        EXPECT_EQ(i + 1, changes);
        EXPECT_EQ("(null)", filename(ps));
    }
    std::string outside = elsewhere + "/outside.icc";
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, select_and_respond(outside, GTK_RESPONSE_ACCEPT));
    choose(ps, 0);
    EXPECT_EQ(outside, filename(ps));
    // The chosen file gets an entry after "Other...", which keeps position 0.
    EXPECT_EQ(1, shown(ps));
    EXPECT_EQ(3, changes);
}

TEST_F(ProfileSelectorTest, OtherChoosesAFile)
{
    ProfileSelector *ps = make(IS_TYPE_CMYK, false, false);
    struct { const char *name; std::string file; std::string stored; int position; } cases[] = {
        // In a profile folder's tree: the name that finds this very file, the listed entry.
        { "inside the folders", two + "/sub/press.icc", "sub/press.icc", 1 },
        { "inside, the first of its name", one + "/press.icc", "press.icc", 2 },
        // Outside: the full name, an entry of its own at the end.
        { "outside the folders", elsewhere + "/outside.icc", elsewhere + "/outside.icc", 5 },
    };
    int n = 0;
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, select_and_respond(c.file, GTK_RESPONSE_ACCEPT));
        // "Other..." is at 4 in every round, since the only entry added, for the outside file,
        // goes behind it at 5.
        choose(ps, 4);
        EXPECT_EQ(c.stored, filename(ps));
        EXPECT_EQ(c.position, shown(ps));
        EXPECT_EQ(c.position, ps->currentpos);
        EXPECT_EQ(++n, changes);
    }
    // The added entry is labelled with the profile's description, although its key is the full
    // path.
    EXPECT_EQ("Outside press", label(ps, 5));
}

// A press profile must be a CMYK profile lcms can open: anything else is refused with a
// message naming the file, and the selection stays.
TEST_F(ProfileSelectorTest, OtherRefusesWhatCannotServe)
{
    ProfileSelector *ps = make(IS_TYPE_CMYK, false, false);
    profileselector_set_filename(ps, "alpha.icc");
    struct { const char *name; std::string file; std::string message; } cases[] = {
        { "an RGB profile", one + "/rgb.icc", one + "/rgb.icc is not a CMYK profile." },
        { "not a profile", one + "/broken.icc",
          "Can't open " + one + "/broken.icc as an ICC profile." },
        { "a device link", one + "/link.icm",
          one + "/link.icm is a device link, not a profile that can be chosen here." },
    };
    int n = 0;
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string shownmessage;
        answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, select_and_respond(c.file, GTK_RESPONSE_ACCEPT));
        // Two dialogs follow one choice, first the file chooser and then the refusal, so both
        // answers are set up in advance.
        answer_later(GTK_TYPE_MESSAGE_DIALOG, close_keeping_text(shownmessage));
        choose(ps, 4);
        run_until([&] { return !shownmessage.empty(); });
        EXPECT_EQ(c.message, shownmessage);
        EXPECT_EQ("alpha.icc", filename(ps));
        EXPECT_EQ(3, shown(ps));
        EXPECT_EQ(5u, keys(ps).size()) << "no entry was added";
        // A refused file still emits "changed" once, just as a cancelled dialog does.
        EXPECT_EQ(++n, changes);
    }
}

TEST_F(ProfileSelectorTest, SetFilename)
{
    ProfileSelector *ps = make(IS_TYPE_CMYK, false, false);
    // Names that cannot be used as profiles are kept all the same: they become the current entry
    // under a placeholder label. broken.icc is still shortened, because it lies in a profile
    // folder, while the missing file keeps its full path.
    struct { const char *name; std::string given; std::string stored; std::string label; } cases[] = {
        { "full name in a folder", one + "/alpha.icc", "alpha.icc", "Alpha press" },
        { "bare name", "press.icc", "press.icc", "Beta press (press.icc)" },
        { "not a profile", one + "/broken.icc", "broken.icc",
          "Please choose a valid ICC profile" },
        { "no such file", "/nowhere/missing.icc", "/nowhere/missing.icc",
          "Please choose a valid ICC profile" },
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        profileselector_set_filename(ps, c.given.c_str());
        EXPECT_EQ(c.stored, filename(ps));
        EXPECT_EQ(c.label, label(ps, shown(ps)));
        EXPECT_EQ(shown(ps), ps->currentpos);
    }
    EXPECT_EQ(0, changes) << "only the user's choices are reported";

    // Its own current name, as the cancelled "Other..." passes it.
    profileselector_set_filename(ps, profileselector_get_filename(ps));
    EXPECT_EQ("/nowhere/missing.icc", filename(ps));
}

TEST_F(ProfileSelectorTest, RefreshFollowsTheFoldersAndKeepsTheCurrentProfile)
{
    ProfileSelector *ps = make(IS_TYPE_CMYK, false, false);
    profileselector_set_filename(ps, "alpha.icc");
    pm->AddPath(elsewhere.c_str());
    EXPECT_TRUE(profileselector_refresh(ps));
    EXPECT_EQ((std::vector<std::string>{ "long.icc", "outside.icc", "sub/press.icc", "press.icc",
                                         "alpha.icc", "Other..." }),
              keys(ps));
    EXPECT_EQ("alpha.icc", filename(ps));
    // outside.icc, labelled "Outside press", sorts in ahead of alpha.icc and moves it from 3 to 4.
    // The selection follows the name, not the position.
    EXPECT_EQ(4, shown(ps));
    EXPECT_EQ(0, changes);
}

TEST_F(ProfileSelectorTest, SetTypeRebuildsAndTakesTheDefaultProfile)
{
    ProfileSelector *ps = make(IS_TYPE_CMYK, false, false);
    // The default must be in place before the type changes, since the switch reads it. It is given
    // as a full path and comes back as the folder-relative "rgb.icc".
    pm->SetString("DefaultRGBProfile", (one + "/rgb.icc").c_str());
    profileselector_set_type(ps, IS_TYPE_RGB | IS_TYPE_ALPHA);
    // The alpha flag passed in is dropped; only the base colour space is kept.
    EXPECT_EQ(IS_TYPE_RGB, ps->colourspace);
    std::vector<std::string> k = keys(ps);
    EXPECT_NE(k.end(), std::find(k.begin(), k.end(), "rgb.icc"));
    EXPECT_EQ(k.end(), std::find(k.begin(), k.end(), "press.icc"));
    EXPECT_EQ("rgb.icc", filename(ps));
    EXPECT_EQ("rgb.icc", keys(ps)[shown(ps)]);

    // Type 0 and the current type change nothing.
    profileselector_set_type(ps, 0);
    profileselector_set_type(ps, IS_TYPE_RGB);
    EXPECT_EQ(IS_TYPE_RGB, ps->colourspace);
    EXPECT_EQ(0, changes);
}

} // namespace
