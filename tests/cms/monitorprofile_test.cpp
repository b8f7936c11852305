// The system monitor profile from the X display's _ICC_PROFILE root property, and the
// fallback to the built-in sRGB profile without one. Runs under its own Xvfb.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "cms/monitorprofile.h"
#include "tests/cms/cmsmanagerfixture.h"

namespace {

// Sets or (with no bytes) deletes the root window property, as a colour daemon would.
bool set_root_profile(const std::vector<unsigned char> &bytes)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    Atom atom = XInternAtom(d, "_ICC_PROFILE", False);
    if (bytes.empty())
        XDeleteProperty(d, DefaultRootWindow(d), atom);
    else
        XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace,
                        bytes.data(), int(bytes.size()));
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

class MonitorProfile : public CMSManagerTest
{
protected:
    void SetUp() override
    {
        CMSManagerTest::SetUp();
        if (!display.Had())
            GTEST_SKIP() << "needs an X display (run under tests/run-xvfb.sh)";
        setenv("DISPLAY", display.Value().c_str(), 1);
        set_display_profile_finder(get_display_profile_path);
        // Held open for the test, as a colour daemon holds its own: an X server may reset,
        // dropping every property, when its last client goes.
        keepalive = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, keepalive);
    }
    void TearDown() override
    {
        if (keepalive) {
            set_root_profile({});
            XCloseDisplay(keepalive);
        }
        CMSManagerTest::TearDown();
    }
    // The display's own cache file: its name carries the display's.
    std::string CacheFile() const
    {
        return tmp.file("cache/inkpair/monitor-" + display.Value() + ".icc");
    }
    Display *keepalive = nullptr;
};

} // namespace

TEST_F(MonitorProfile, PublishedProfileBecomesTheSystemMonitorProfile)
{
    std::vector<unsigned char> wide = cmstest::read_file(cmstest::gs_profile("a98.icc"));
    ASSERT_TRUE(set_root_profile(wide));
    std::string expected = FileFingerprint(cmstest::gs_profile("a98.icc"));

    ProfileManager pm(nullptr, "[Colour Management]");
    EXPECT_EQ(1, pm.GetInt("MonitorProfileActive"));
    EXPECT_EQ(expected, Fingerprint(pm.GetProfile(CM_ROLE_MONITOR)));
    EXPECT_EQ(expected, Fingerprint(pm.GetProfile(CM_ROLE_DISPLAY)));
    EXPECT_EQ(wide, cmstest::read_file(CacheFile()));
    pm.ClearPaths();
    MutexLock lock(pm);
    ProfileInfo *head = pm.GetFirstProfileInfo();
    ASSERT_NE(nullptr, head);
    EXPECT_STREQ(CM_PROFILE_SYSTEMMONITOR, head->GetFilename());
    EXPECT_EQ(IS_TYPE_RGB, head->GetColourSpace());
}

TEST_F(MonitorProfile, WithoutThePropertyTheBuiltInSRGBStandsIn)
{
    ASSERT_TRUE(set_root_profile({}));
    char *path = get_display_profile_path();
    EXPECT_EQ(nullptr, path);
    free(path);
    LogCapture log(4);
    ProfileManager pm(nullptr, "[Colour Management]");
    EXPECT_TRUE(log.Contains("No profile associated with default display.\n"));
    EXPECT_EQ(Fingerprint(new CMSProfile(IS_TYPE_RGB)), Fingerprint(pm.GetProfile(CM_ROLE_DISPLAY)));
    EXPECT_TRUE(log.Contains("Couldn't open monitor profile - falling back to builtin sRGB\n"));
}

TEST_F(MonitorProfile, NoDisplayMeansNoSystemProfile)
{
    ASSERT_TRUE(set_root_profile(cmstest::read_file(cmstest::gs_profile("a98.icc"))));
    unsetenv("DISPLAY");
    char *path = get_display_profile_path();
    EXPECT_EQ(nullptr, path);
    free(path);
}

TEST_F(MonitorProfile, UnwritableCacheGivesNoProfile)
{
    ASSERT_TRUE(set_root_profile(cmstest::read_file(cmstest::gs_profile("a98.icc"))));
    // A file where the cache folder should be.
    cmstest::write_file(tmp.file("blocker"), {'x'});
    setenv("XDG_CACHE_HOME", tmp.file("blocker").c_str(), 1);
    char *path = get_display_profile_path();
    EXPECT_EQ(nullptr, path);
    free(path);
}

// The profile goes when the display stops offering it: the cached copy is removed and the
// manager falls back, and another display's copy is never taken for this one's.
TEST_F(MonitorProfile, ProfileIsDroppedWhenTheDisplayNoLongerOffersOne)
{
    std::vector<unsigned char> wide = cmstest::read_file(cmstest::gs_profile("a98.icc"));
    ASSERT_TRUE(set_root_profile(wide));
    ASSERT_TRUE(create_path(tmp.file("cache/inkpair").c_str()));
    cmstest::write_file(tmp.file("cache/inkpair/monitor-:4711.icc"),
                        cmstest::read_file(cmstest::gs_profile("default_gray.icc")));
    ProfileManager pm(nullptr, "[Colour Management]");
    EXPECT_EQ(FileFingerprint(cmstest::gs_profile("a98.icc")), Fingerprint(pm.GetProfile(CM_ROLE_MONITOR)));

    ASSERT_TRUE(set_root_profile({}));
    pm.FindSystemMonitorProfile();
    EXPECT_FALSE(check_file_exists(CacheFile().c_str()));
    EXPECT_EQ(Fingerprint(new CMSProfile(IS_TYPE_RGB)), Fingerprint(pm.GetProfile(CM_ROLE_MONITOR)));
    EXPECT_TRUE(check_file_exists(tmp.file("cache/inkpair/monitor-:4711.icc").c_str()));
}
