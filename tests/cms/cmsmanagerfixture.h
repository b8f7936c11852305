// Fixture for the profile-manager and transform-factory tests: a private home and cache
// folder, a profile folder filled with copies of the ghostscript profiles and profiles
// made with lcms, and no X display unless a test asks for one.
#ifndef INKPAIR_CMSMANAGERFIXTURE_H
#define INKPAIR_CMSMANAGERFIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include "cms/cmsprofile.h"
#include "cms/md5.h"
#include "cms/profilemanager.h"
#include "support/pathsupport.h"
#include "tests/cms/cmstesthelpers.h"
#include "tests/fixtures/testfixtures.h"

class CMSManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("HOME", tmp.file("home").c_str(), 1);
        setenv("XDG_CACHE_HOME", tmp.file("cache").c_str(), 1);
        unsetenv("DISPLAY");
        pathsupport_reset_cache();
        ASSERT_TRUE(create_path(tmp.file("home").c_str()));
        profiles = tmp.file("profiles");
        ASSERT_TRUE(create_path((profiles + "/vendor").c_str()));
        cmstest::write_file(profiles + "/vendor/press.icc",
                            cmstest::read_file(cmstest::gs_profile("default_cmyk.icc")));
        cmstest::write_file(profiles + "/wide.icc",
                            cmstest::read_file(cmstest::gs_profile("a98.icc")));
        cmstest::write_file(profiles + "/grey.icm",
                            cmstest::read_file(cmstest::gs_profile("default_gray.icc")));
        cmstest::write_file(profiles + "/link.icc", cmstest::make_rgb_to_cmyk_link());
        // Created once the environment and the profile files are in place. ClearPaths then drops
        // the paths it started with, so the search list holds just the test's own folder.
        manager.reset(new ProfileManager(nullptr, "[Colour Management]"));
        manager->ClearPaths();
        manager->AddPath(profiles.c_str());
        // A bare name, although the file lies in the vendor subfolder.
        manager->SetString("DefaultCMYKProfile", "press.icc");
    }
    void TearDown() override
    {
        manager.reset();
        pathsupport_reset_cache();
    }
    // The fingerprint of a profile file or a special name, as text.
    std::string Fingerprint(CMSProfile *p)
    {
        // Takes ownership of p, which may be null. The returned string is built before the profile
        // is deleted.
        std::unique_ptr<CMSProfile> owned(p);
        return (p && p->GetMD5()) ? p->GetMD5()->GetPrintableDigest() : "<none>";
    }
    std::string FileFingerprint(const std::string &path)
    {
        return Fingerprint(new CMSProfile(path.c_str()));
    }

    // These capture the caller's values before SetUp changes them. Being declared before tmp, they
    // are destroyed after it, so the variables are restored once the temporary folder object is
    // gone.
    SavedEnv home{"HOME"}, cache{"XDG_CACHE_HOME"}, display{"DISPLAY"};
    TempDir tmp;
    std::string profiles;
    std::unique_ptr<ProfileManager> manager;
};

#endif
