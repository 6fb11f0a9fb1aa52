/*
 * Checks that the root folders follow the environment, that the runtime folder is only given while
 * its mode admits just its owner, and how browser folders come from their own setting or else from
 * PATH and the packaged folders; tests that change the environment or a mode put it back
 * afterwards.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/Paths.h"

TEST(Paths, RootsFollowTheEnvironment)
{
    const std::string machine = std::getenv("KESTROVA_MACHINE_ROOT");
    EXPECT_EQ(platform::MachineRoot(), machine);
    EXPECT_EQ(platform::UserRoot(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/kestrova");

    const std::string runtime = platform::RuntimeRoot();
    struct stat info {};
    ASSERT_EQ(stat(runtime.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Paths, ProgramDirectoryHoldsTheTestProgram)
{
    EXPECT_EQ(platform::ProgramDirectory(), KESTROVA_BIN_DIR);
}

TEST(Paths, RuntimeRootRefusesAFolderOthersCanEnter)
{
    const std::string runtime = platform::RuntimeRoot();
    ASSERT_FALSE(runtime.empty());
    ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
    // The mode is checked on each call: after 0755 the answer is empty, after 0700 the same path
    // again.
    EXPECT_TRUE(platform::RuntimeRoot().empty());
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    EXPECT_EQ(platform::RuntimeRoot(), runtime);
}

TEST(Paths, BrowserFoldersComeFromTheirOwnSettingElseFromTheSearchPathAndThePackagedFolders)
{
    const std::string own = std::getenv("KESTROVA_BROWSER_PATH");
    const std::string path = std::getenv("PATH");
    // The relative entry and the empty one between the colons are dropped; only absolute folders
    // are kept.
    setenv("PATH", "relative:/opt/a::/opt/b", 1);

    setenv("KESTROVA_BROWSER_PATH", "/own/one:relative:/own/two", 1);
    EXPECT_EQ(platform::BrowserFolders(), (std::vector<std::string>{"/own/one", "/own/two"}));
    // Set but empty gives no folders at all.
    setenv("KESTROVA_BROWSER_PATH", "", 1);
    EXPECT_TRUE(platform::BrowserFolders().empty());
    unsetenv("KESTROVA_BROWSER_PATH");
    EXPECT_EQ(platform::BrowserFolders(),
              (std::vector<std::string>{"/opt/a", "/opt/b", "/usr/lib/firefox", "/usr/lib/firefox-esr"}));

    setenv("PATH", path.c_str(), 1);
    setenv("KESTROVA_BROWSER_PATH", own.c_str(), 1);
}

TEST(Paths, TestsLookForBrowsersOnlyInAFolderOfTheirOwn)
{
    const std::vector<std::string> folders = platform::BrowserFolders();
    ASSERT_EQ(folders.size(), 1u);
    // An rfind at position 0 tests whether HOME begins the path.
    EXPECT_EQ(folders.front().rfind(std::getenv("HOME"), 0), 0u) << folders.front();
}
