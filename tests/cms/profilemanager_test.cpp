// The profile manager: its section of the configuration file, profiles by name and by
// role, the proofing checks, the list of known profiles, and use from two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include "cms/profilemanager.h"
#include "imagesource/imagesource_types.h"
#include "support/configfile.h"
#include "tests/cms/cmsmanagerfixture.h"

namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so the comparison
// with the expected text fails.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Names of the list from its head; GetFilename opens each profile.
std::vector<std::string> list_names(ProfileManager &pm)
{
    std::vector<std::string> names;
    // Held for the whole walk, because entries can leave the list when the last lock is released.
    // The names are copied into strings, so they outlive the lock.
    MutexLock lock(pm);
    for (ProfileInfo *pi = pm.GetFirstProfileInfo(); pi; pi = pi->Next())
        names.push_back(pi->GetFilename());
    return names;
}

} // namespace

// TEST_F takes the class name as the suite name; the alias gives these tests their own suite on
// the shared fixture.
typedef CMSManagerTest ProfileManagerTest;

// Goes both ways: a fresh manager's defaults are saved and compared as text, then a shorter file
// is parsed into a second manager, which must take up its values.
TEST_F(ProfileManagerTest, WritesItsSectionInTableOrderAndReadsItBack)
{
    std::string file = tmp.file("inkpair.conf");
    {
        // The configuration is declared before the manager that is given a pointer to it, so it is
        // destroyed after it.
        ConfigFile config;
        ProfileManager pm(&config, "[Colour Management]");
        ASSERT_TRUE(config.SaveConfigFile(file.c_str()));
    }
    // The whole file is compared, so order counts as well as values. The two options without a
    // value are expected as commented lines, while their switches are still written as 0.
    // ProfilePath keeps $HOME as written.
    EXPECT_EQ("\n[Colour Management]\n"
              "DefaultRGBProfile=<Built-in sRGB profile>\n"
              "DefaultRGBProfileActive=1\n"
              "DefaultCMYKProfile=default_cmyk.icc\n"
              "DefaultCMYKProfileActive=1\n"
              "DefaultGreyProfile=<Built-in sGrey profile>\n"
              "DefaultGreyProfileActive=1\n"
              "# PrinterProfile=\n"
              "PrinterProfileActive=0\n"
              "# ExportProfile=\n"
              "ExportProfileActive=0\n"
              "MonitorProfile=<System monitor profile>\n"
              "MonitorProfileActive=1\n"
              "RenderingIntent=0\n"
              "ProofMode=0\n"
              "ProfilePath=/usr/share/color/icc;/usr/local/share/color/icc;"
              "$HOME/.local/share/color/icc;$HOME/.color/icc;profiles\n"
              "ProofIntent=-1\n"
              "ProofBlackPointCompensation=0\n"
              "Paper=white\n",
              slurp(file));

    {
        std::ofstream out(file);
        // Only two options are given, and ProofMode=2 differs from the default 0, so reading it
        // back proves that the file was used.
        out << "[Colour Management]\nProfilePath=" << profiles << ";$HOME/icc\nProofMode=2\n";
    }
    ConfigFile config;
    ProfileManager pm(&config, "[Colour Management]");
    // The manager already exists when the file is parsed; the values reach it through the
    // configuration it was constructed with.
    ASSERT_TRUE(config.ParseConfigFile(file.c_str()));
    EXPECT_EQ(2, pm.GetInt("ProofMode"));
    char *paths = pm.GetPaths();
    EXPECT_EQ(profiles + ";$HOME/icc", std::string(paths));
    // GetPaths hands over an allocated string, which the caller frees.
    free(paths);
    // The folders read from the file are the ones searched.
    std::unique_ptr<CMSProfile> press(pm.GetProfile("press.icc"));
    // press.icc lies in the vendor folder below the one named in the file, so finding it also
    // shows that subfolders are searched.
    EXPECT_NE(nullptr, press);
}

TEST_F(ProfileManagerTest, FindsProfilesByName)
{
    // A second folder holding another press.icc: the first folder's tree wins.
    std::string later = tmp.file("later");
    ASSERT_TRUE(create_path(later.c_str()));
    cmstest::write_file(later + "/press.icc", cmstest::read_file(cmstest::gs_profile("a98.icc")));
    // Ten bytes of plain text under a profile's name: the search can find the file, but opening it
    // must fail and give no profile.
    cmstest::write_file(profiles + "/broken.icc", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'I', 'C', 'C'});
    // Added after the fixture's folder, so its press.icc, which has the contents of a98.icc, must
    // lose to vendor/press.icc.
    manager->AddPath(later.c_str());
    std::string press = FileFingerprint(profiles + "/vendor/press.icc");
    std::string srgb = Fingerprint(new CMSProfile(IS_TYPE_RGB));
    struct { const char *name; std::string expected; } cases[] = {
        {"press.icc", press},
        {"/some/dir/that/is/gone/press.icc", press},   // looked up again by its last part
        {CM_PROFILE_BUILTINSRGB, srgb},
        {CM_PROFILE_BUILTINSGREY, Fingerprint(new CMSProfile(IS_TYPE_GREY))},
        {"missing.icc", "<none>"},
        {"broken.icc", "<none>"},
        {"", "<none>"},
    };
    // Fingerprints compare the profiles' identity, so a lookup that opened the wrong press.icc
    // would fail here and not pass as merely found.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Fingerprint(manager->GetProfile(c.name)));
    }
    // The cast selects the lookup by name, as GetProfile also takes a role number.
    EXPECT_EQ(nullptr, manager->GetProfile(static_cast<const char *>(nullptr)));
    // The system monitor profile is a marker and not a file name; Search must hand it back
    // unchanged, in a string the caller frees.
    char *found = manager->Search(CM_PROFILE_SYSTEMMONITOR);
    EXPECT_STREQ(CM_PROFILE_SYSTEMMONITOR, found);
    free(found);
}

// Two profiles named press.icc in two folders: each, once chosen, is the one used, and a
// profile that cannot serve as press profile is named with the reason.
TEST_F(ProfileManagerTest, SameNamedProfilesAreEachUsedWhenChosen)
{
    // The second press.icc sits one level below the folder that is added, so its relative name can
    // differ from the bare one.
    std::string later = tmp.file("later/deep");
    ASSERT_TRUE(create_path(later.c_str()));
    cmstest::write_file(later + "/press.icc", cmstest::read_file(cmstest::gs_profile("ps_cmyk.icc")));
    manager->AddPath(tmp.file("later").c_str());
    for (const std::string &file : {profiles + "/vendor/press.icc", later + "/press.icc"}) {
        SCOPED_TRACE(file);
        // MakeRelative has to return a name that leads back to this very file. The bare press.icc
        // would do so only for the copy found first.
        char *stored = manager->MakeRelative(file.c_str());
        manager->SetString("DefaultCMYKProfile", stored);
        // Freed straight after SetString, though the option is read again below: the manager must
        // hold its own copy.
        free(stored);
        EXPECT_EQ(FileFingerprint(file), Fingerprint(manager->GetProfile(CM_ROLE_DEFAULTCMYK)));
        // An empty message means that the profile is accepted.
        EXPECT_EQ("", manager->CheckProfile(manager->GetString("DefaultCMYKProfile"),
                                            IS_TYPE_CMYK, false, false));
    }
    // The loop ends on the second file. Its stored name keeps the subfolder, since a plain
    // press.icc would find the vendor copy instead.
    EXPECT_STREQ("deep/press.icc", manager->GetString("DefaultCMYKProfile"));

    struct { const char *name; std::string file; std::string message; } refused[] = {
        {"RGB", profiles + "/wide.icc", profiles + "/wide.icc is not a CMYK profile."},
        {"missing", "missing.icc", "Can't open missing.icc as an ICC profile."},
        {"device link", "link.icc", "link.icc is a device link, not a profile that can be chosen here."},
    };
    for (auto &c : refused) {
        SCOPED_TRACE(c.name);
        // The message repeats the name as it was passed in: the full path for wide.icc, the bare
        // name for the other two.
        EXPECT_EQ(c.message, manager->CheckProfile(c.file.c_str(), IS_TYPE_CMYK, false, false));
    }
}

TEST_F(ProfileManagerTest, RolesFollowTheirOptionsAndSwitches)
{
    // Each role gets a profile of its own, so a lookup that read the wrong option would show a
    // different fingerprint.
    manager->SetString("PrinterProfile", "press.icc");
    manager->SetString("ExportProfile", "wide.icc");
    manager->SetString("DefaultRGBProfile", "wide.icc");
    manager->SetString("DefaultGreyProfile", "grey.icm");
    std::string press = FileFingerprint(profiles + "/vendor/press.icc");
    std::string wide = FileFingerprint(profiles + "/wide.icc");
    std::string grey = FileFingerprint(profiles + "/grey.icm");
    std::string srgb = Fingerprint(new CMSProfile(IS_TYPE_RGB));
    struct {
        const char *name;
        int role;
        const char *switchkey;
        int switchval;
        std::string expected;
    } cases[] = {
        {"printer off by default", CM_ROLE_PRINTER, "PrinterProfileActive", 0, "<none>"},
        {"printer on", CM_ROLE_PRINTER, "PrinterProfileActive", 1, press},
        {"export on", CM_ROLE_EXPORT, "ExportProfileActive", 1, wide},
        {"export off", CM_ROLE_EXPORT, "ExportProfileActive", 0, "<none>"},
        {"default RGB", CM_ROLE_DEFAULTRGB, "DefaultRGBProfileActive", 1, wide},
        {"default CMYK", CM_ROLE_DEFAULTCMYK, "DefaultCMYKProfileActive", 1, press},
        {"default CMYK off", CM_ROLE_DEFAULTCMYK, "DefaultCMYKProfileActive", 0, "<none>"},
        {"default grey", CM_ROLE_DEFAULTGREY, "DefaultGreyProfileActive", 1, grey},
        // No system monitor profile: the monitor falls back to the built-in sRGB...
        {"monitor fallback", CM_ROLE_MONITOR, "MonitorProfileActive", 1, srgb},
        {"display from monitor", CM_ROLE_DISPLAY, "MonitorProfileActive", 1, srgb},
        // ...and with the monitor switched off the display is the default RGB profile.
        {"display from default RGB", CM_ROLE_DISPLAY, "MonitorProfileActive", 0, wide},
        {"unknown role", 99, "MonitorProfileActive", 1, "<none>"},
    };
    // The rows run in order on one manager and their switches stay set. The row that takes the
    // display from the default RGB profile relies on DefaultRGBProfileActive still being 1 from
    // the earlier default RGB row.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        manager->SetInt(c.switchkey, c.switchval);
        EXPECT_EQ(c.expected, Fingerprint(manager->GetProfile(c.role)));
    }
    // Set once more so that the log check does not hang on which row happens to come last in the
    // table.
    manager->SetInt("MonitorProfileActive", 1);
    // The capture has to exist before the lookup whose message it is to catch.
    LogCapture log(4);
    Fingerprint(manager->GetProfile(CM_ROLE_DISPLAY));
    EXPECT_TRUE(log.Contains("Couldn't open monitor profile - falling back to builtin sRGB\n"));
}

TEST_F(ProfileManagerTest, DefaultProfilesByImageType)
{
    manager->SetInt("DefaultCMYKProfileActive", 1);
    std::string press = FileFingerprint(profiles + "/vendor/press.icc");
    // The type with an alpha channel must give the same default as plain CMYK.
    EXPECT_EQ(press, Fingerprint(manager->GetDefaultProfile(IS_TYPE_CMYKA)));
    EXPECT_EQ(Fingerprint(new CMSProfile(IS_TYPE_RGB)),
              Fingerprint(manager->GetDefaultProfile(IS_TYPE_RGB)));
    EXPECT_EQ(Fingerprint(new CMSProfile(IS_TYPE_GREY)),
              Fingerprint(manager->GetDefaultProfile(IS_TYPE_GREY)));
    // Types without a default profile are refused with an exception, so a caller never gets a null
    // profile for them here.
    for (int type : {IS_TYPE_LAB, IS_TYPE_HSV, IS_TYPE_NULL}) {
        SCOPED_TRACE(type);
        try {
            manager->GetDefaultProfile(type);
            ADD_FAILURE() << "no exception";
        } catch (const char *err) {
            EXPECT_STREQ("Image colourspace not yet handled...", err);
        }
    }
}

// Each row sets the three switches, asks for a mode and compares both the exception and the stored
// mode. The monitor switch alone does not decide: with it off, the default RGB profile serves as
// the display.
TEST_F(ProfileManagerTest, SetProofModeChecksPrinterMonitorAndDefaultRGBInOrder)
{
    struct {
        const char *name;
        int printer, monitor, rgb;   // the switches
        int mode;
        const char *thrown;          // null: accepted
    } cases[] = {
        {"all present", 1, 1, 1, 1, nullptr},
        {"no printer", 0, 1, 1, 2, "Can't do proofing without a valid Printer profile!"},
        // Without monitor and default RGB the display check fails too; the last failure wins.
        {"no printer, no RGB", 0, 0, 0, 1, "Can't do proofing without a valid Default RGB profile!"},
        {"display from RGB", 1, 0, 1, 1, nullptr},
        {"no display", 1, 0, 0, 1, "Can't do proofing without a valid Default RGB profile!"},
        {"mode 0 is never checked", 0, 0, 0, 0, nullptr},
    };
    // The printer option starts without a value, so the switch alone would not give a valid
    // printer profile.
    manager->SetString("PrinterProfile", "press.icc");
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 7 is none of the modes asked for. If it is still there afterwards the call stored
        // nothing; if it is gone the new mode was stored.
        manager->SetInt("ProofMode", 7);
        manager->SetInt("PrinterProfileActive", c.printer);
        manager->SetInt("MonitorProfileActive", c.monitor);
        manager->SetInt("DefaultRGBProfileActive", c.rgb);
        // Stays null when SetProofMode returns normally, which is how an accepted mode is told
        // from a refused one.
        const char *thrown = nullptr;
        try {
            manager->SetProofMode(c.mode);
        } catch (const char *err) {
            thrown = err;
        }
        if (c.thrown) {
            ASSERT_NE(nullptr, thrown);
            EXPECT_STREQ(c.thrown, thrown);
            // A refused mode must leave the old one in place, so the checks have to come before
            // the option is written.
            EXPECT_EQ(7, manager->GetInt("ProofMode"));
        } else {
            EXPECT_EQ(nullptr, thrown);
            EXPECT_EQ(c.mode, manager->GetInt("ProofMode"));
        }
    }
}

TEST_F(ProfileManagerTest, ListsProfileFilesByExtension)
{
    std::string dir = tmp.file("ext");
    ASSERT_TRUE(create_path(dir.c_str()));
    std::vector<unsigned char> srgb = cmstest::read_file(cmstest::gs_profile("default_rgb.icc"));
    // All six files hold the same valid profile, so only the name decides. Upper case passes and
    // so does e.iccx, but f.icc.bak does not, as its last extension is .bak.
    for (const char *n : {"a.ICC", "b.icm", "c.txt", "d", "e.iccx", "f.icc.bak"})
        cmstest::write_file(dir + "/" + n, srgb);
    // Drops the fixture's folders, whose files would otherwise be listed too.
    manager->ClearPaths();
    manager->AddPath(dir.c_str());
    // A set, because the order in which a folder yields its files is not fixed.
    std::set<std::string> names;
    // Null starts the enumeration; after that each call is given the name the last one returned,
    // and null ends it.
    for (const char *n = manager->GetNextFilename(nullptr); n; n = manager->GetNextFilename(n))
        names.insert(n);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((std::set<std::string>{"a.ICC", "b.icm", "e.iccx"}), names);
}

TEST_F(ProfileManagerTest, ListReadsNewestFirstAndIsRebuiltWhenFoldersChange)
{
    // A second folder repeating a name: another file, listed under the name that finds it
    // (its full name, as the bare one finds the first). A folder given twice adds nothing.
    std::string again = tmp.file("again");
    ASSERT_TRUE(create_path(again.c_str()));
    cmstest::write_file(again + "/wide.icc", cmstest::read_file(cmstest::gs_profile("a98.icc")));
    // One call adds two folders, separated by a semicolon; the second is already being searched.
    manager->AddPath((again + ";" + profiles).c_str());

    std::vector<std::string> enumerated;
    for (const char *n = manager->GetNextFilename(nullptr); n; n = manager->GetNextFilename(n))
        enumerated.push_back(n);
    // Four files from the first folder, one from the second and the same four again: the
    // enumeration itself does not remove repeats.
    ASSERT_EQ(9u, enumerated.size());
    enumerated.resize(4);   // the first folder's files; then again/wide.icc, then repeats
    // New entries go in at the head, so the list reads as the enumeration backwards. The built-in
    // profiles, entered before the files, come last.
    std::vector<std::string> expected(enumerated.rbegin(), enumerated.rend());
    expected.insert(expected.begin(), again + "/wide.icc");
    expected.push_back(CM_PROFILE_BUILTINSGREY);
    expected.push_back(CM_PROFILE_BUILTINSRGB);
    EXPECT_EQ(expected, list_names(*manager));
    // Five distinct files and two built-in profiles, so the valid indices run from 0 to 6.
    EXPECT_EQ(7, manager->CountProfiles());
    EXPECT_STREQ(CM_PROFILE_BUILTINSRGB, manager->GetProfileInfo(6)->GetFilename());
    EXPECT_EQ(nullptr, manager->GetProfileInfo(7));
    // An index outside the list, on either side, gives null.
    EXPECT_EQ(nullptr, manager->GetProfileInfo(-1));
    EXPECT_TRUE(manager->GetProfileInfo(6)->IsBuiltin());
    // Looked up before its folder is added, so that finding it later shows the list was rebuilt.
    EXPECT_EQ(nullptr, manager->FindProfileInfo("added.icc"));

    std::string extra = tmp.file("extra");
    ASSERT_TRUE(create_path(extra.c_str()));
    cmstest::write_file(extra + "/added.icc", cmstest::read_file(cmstest::gs_profile("a98.icc")));
    manager->AddPath(extra.c_str());
    // The last folder added is enumerated last, which puts its file at the head.
    EXPECT_EQ("added.icc", list_names(*manager).front());
    EXPECT_EQ(8, manager->CountProfiles());
}

TEST_F(ProfileManagerTest, ProfileInfoLoadsOnFirstQuery)
{
    ProfileInfo *link = nullptr, *press = nullptr, *grey = nullptr;
    {
        // The three lookups are made under one lock, so they all see the same list. The entries
        // are used after it is released, but no folder changes from here on.
        MutexLock lock(*manager);
        manager->GetFirstProfileInfo();
        link = manager->FindProfileInfo("link.icc");
        press = manager->FindProfileInfo("press.icc");
        grey = manager->FindProfileInfo("grey.icm");
    }
    ASSERT_TRUE(link && press && grey);
    EXPECT_TRUE(link->IsDeviceLink());
    EXPECT_EQ(IS_TYPE_RGB, link->GetColourSpace());
    EXPECT_FALSE(press->IsDeviceLink());
    EXPECT_EQ(IS_TYPE_CMYK, press->GetColourSpace());
    EXPECT_EQ(IS_TYPE_GREY, grey->GetColourSpace());
    // Opened directly from the file, as the reference for the description that the list entry
    // loads by itself.
    std::unique_ptr<CMSProfile> p(new CMSProfile((profiles + "/vendor/press.icc").c_str()));
    EXPECT_STREQ(p->GetDescription(), press->GetDescription());
    try {
        // The constructor throws, so no half-made entry is left behind.
        ProfileInfo bad(manager.get(), nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const char *err) {
        EXPECT_STREQ("ProfileInfo: Null Filename", err);
    }
}

// An entry that cannot be opened leaves the list at the outermost unlock, never while a
// caller is still walking the list under the lock.
TEST_F(ProfileManagerTest, UnusableEntriesGoAtTheOutermostUnlock)
{
    // Written before the list is first read, so that it gets an entry like any other file.
    cmstest::write_file(profiles + "/broken.icc", {'x', 'y', 'z'});
    // Locked by hand instead of with MutexLock, because the test has to look at the list just
    // before and just after the unlock.
    manager->Lock();
    int thrown = 0, walked = 0;
    for (ProfileInfo *pi = manager->GetFirstProfileInfo(); pi; pi = pi->Next()) {
        ++walked;
        try {
            // Asking for the description opens the file, which is what makes the broken entry
            // fail.
            pi->GetDescription();
        } catch (const char *err) {
            EXPECT_STREQ("ProfileInfo: Can't open profile", err);
            ++thrown;
            // Nested locking on the way must not drop the entry the walk stands on.
            manager->Lock();
            // Releases only the inner lock. If it removed the failed entry, the loop's next step
            // would call Next() on an entry that is gone.
            manager->Unlock();
        }
    }
    EXPECT_EQ(1, thrown);
    // Four files of the fixture, broken.icc and two built-in profiles: the walk goes on past the
    // failure to the end.
    EXPECT_EQ(7, walked);
    // The entry is known to be unusable by now but must stay in the list while the outer lock is
    // held.
    EXPECT_NE(nullptr, manager->FindProfileInfo("broken.icc"));
    manager->Unlock();
    EXPECT_EQ(nullptr, manager->FindProfileInfo("broken.icc"));
    // Seven entries less the broken one.
    EXPECT_EQ(6, manager->CountProfiles());
}

TEST_F(ProfileManagerTest, IntentTexts)
{
    EXPECT_EQ(5, manager->GetIntentCount());
    // -1 is the value ProofIntent starts with; it has texts of its own and is not an error.
    EXPECT_STREQ("Default", manager->GetIntentName(-1));
    EXPECT_STREQ("Default rendering intent", manager->GetIntentDescription(-1));
    EXPECT_STREQ("Saturation", manager->GetIntentName(3));
    // 5 equals the count and so is the first index past the end.
    EXPECT_EQ(nullptr, manager->GetIntentName(5));
}

// The settings dialog changes options and folders on the main thread while the preview
// worker looks profiles up by role.
TEST_F(ProfileManagerTest, RolesCanBeReadWhileTheSettingsChange)
{
    // Both are shared between the threads without a lock, hence atomic.
    std::atomic<bool> done(false);
    std::atomic<int> lookups(0);
    std::thread worker([&] {
        while (!done) {
            // The results are not checked here: a lookup may fall between ClearPaths and AddPath
            // below and rightly find nothing.
            std::unique_ptr<CMSProfile> a(manager->GetProfile(CM_ROLE_DEFAULTCMYK));
            std::unique_ptr<CMSProfile> b(manager->GetProfile(CM_ROLE_DEFAULTRGB));
            ++lookups;
        }
    });
    // At least 200 rounds, and more until the worker has done 20 lookups, so that the two threads
    // really overlap even if the worker starts late.
    for (int i = 0; i < 200 || lookups < 20; ++i) {
        // Both spellings lead to the same file, the second by its last part, while the option's
        // text keeps being replaced under the reader.
        manager->SetString("DefaultCMYKProfile", (i & 1) ? "press.icc" : "/gone/press.icc");
        manager->SetString("DefaultRGBProfile", (i & 1) ? "wide.icc" : CM_PROFILE_BUILTINSRGB);
        manager->ClearPaths();
        manager->AddPath(profiles.c_str());
        // Every fiftieth round also walks the list, so that it gets rebuilt during the lookups.
        if (i % 50 == 0)
            manager->CountProfiles();
    }
    done = true;
    // Joined before the last lookup, which then runs on settled options and must succeed.
    worker.join();
    std::unique_ptr<CMSProfile> p(manager->GetProfile(CM_ROLE_DEFAULTCMYK));
    EXPECT_NE(nullptr, p);
}

// The path editor and the settings dialog's Cancel replace the folder list while the preview
// worker looks profiles up: every lookup must find the old list or the new, never none.
TEST_F(ProfileManagerTest, ReplacingTheFoldersNeverHidesAProfileFromALookup)
{
    // Both lists contain the folder with press.icc, so a failed lookup can only mean that a
    // half-replaced list was seen. The first folder of the second list is not created, and the
    // search has to pass over it.
    const std::string lists[] = {profiles, tmp.file("elsewhere") + ";" + profiles};
    std::atomic<bool> done(false);
    std::atomic<int> lookups(0), failed(0);
    std::thread worker([&] {
        while (!done) {
            // By name and not by role, so that the folder list is the only thing changing under
            // the lookup.
            std::unique_ptr<CMSProfile> p(manager->GetProfile("press.icc"));
            if (!p)
                ++failed;
            ++lookups;
        }
    });
    int i = 0;
    // i is declared outside the loop because the check at the end needs to know which list was set
    // last.
    for (; i < 300 || lookups < 50; ++i)
        manager->SetPaths(lists[i & 1].c_str());
    done = true;
    worker.join();
    // Failures are counted on the worker and judged here, after the join, when the count can no
    // longer change.
    EXPECT_EQ(0, failed.load()) << "of " << lookups.load() << " lookups";
    char *text = manager->GetPaths();
    // The last round used i - 1: if the loop stops at 300, that was round 299 and therefore
    // lists[1].
    EXPECT_EQ(lists[(i - 1) & 1], text);
    free(text);
}
