// Data folders: beside the executable wherever it is installed, the project's own from the
// build folder, the configured prefix otherwise.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "support/datafolders.h"
#include "support/pathsupport.h"
#include "tests/fixtures/testfixtures.h"

namespace
{

std::string resolved(const std::string &path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? buffer : path;
}

}

TEST(DataFolders, FoundBesideTheExecutableOrInTheProject)
{
    TempDir tmp;
    ASSERT_TRUE(create_path(tmp.file("opt/inkpair/share/locale").c_str()));
    ASSERT_TRUE(create_path(tmp.file("opt/inkpair/bin").c_str()));
    ASSERT_TRUE(create_path(tmp.file("bare/bin").c_str()));
    const std::string build = resolved(INKPAIR_BINARY_DIR);
    const std::string project = std::string(INKPAIR_SOURCE_DIR) + "/locale";

    struct Case {
        const char *name;
        std::string exefolder;
        std::string expected; // empty: neither the project's nor beside the executable
    } cases[] = {
        {"an installed prefix", tmp.file("opt/inkpair/bin"), tmp.file("opt/inkpair/share/locale")},
        {"the build folder", build, project},
        {"a test below the build folder", build + "/tests/support", project},
        {"a folder whose name only begins like the build folder", build + "-old", ""},
        {"a copied executable without its share folder", tmp.file("bare/bin"), ""},
        {"an unknown executable", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string found = find_data_folder_from(c.exefolder, "locale", "locale");
        if (!c.expected.empty())
            EXPECT_EQ(found, c.expected);
        else {
            // The configured prefix, whether or not it exists.
            EXPECT_NE(found, project);
            EXPECT_EQ(found.find(tmp.path()), std::string::npos) << found;
            EXPECT_EQ(found.substr(found.size() - 13), "/share/locale") << found;
        }
    }

    // Data that exists only once installed has no project folder to fall back to.
    EXPECT_NE(find_data_folder_from(build, "icons", nullptr).substr(0, build.size()), build);
    // This test runs from the build folder.
    EXPECT_EQ(executable_folder(), build + "/tests/support");
    EXPECT_EQ(find_locale_folder(), project);
}

TEST(DataFolders, ModulesBesideTheProgramInTheBuildElseInTheLibraryFolder)
{
    TempDir tmp;
    const std::string installed = std::string(INKPAIR_INSTALL_LIBDIR) + "/inkpair";
    ASSERT_TRUE(create_path(tmp.file("opt/inkpair/bin").c_str()));
    ASSERT_TRUE(create_path(tmp.file("opt/inkpair/" + installed).c_str()));
    FILE *module = fopen(tmp.file("opt/inkpair/" + installed + "/m.so").c_str(), "w");
    ASSERT_NE(module, nullptr);
    fclose(module);
    ASSERT_TRUE(create_path(tmp.file("bare/bin").c_str()));
    const std::string build = resolved(INKPAIR_BINARY_DIR);

    struct Case {
        const char *name;
        std::string exefolder;
        std::string expected;
    } cases[] = {
        {"an installed prefix", tmp.file("opt/inkpair/bin"),
         tmp.file("opt/inkpair/" + installed + "/m.so")},
        // Missing: the first place looked, which the message names.
        {"a copied program without its library folder", tmp.file("bare/bin"),
         tmp.file("bare/" + installed + "/m.so")},
        // Never one installed elsewhere, which may be another version's.
        {"the build folder, even without the module", build, build + "/m.so"},
        {"a test below the build folder", build + "/tests/support", build + "/m.so"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_module_file_from(c.exefolder, "m.so"), c.expected);
    }
}
