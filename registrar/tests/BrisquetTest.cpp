#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "integration/browser/FirefoxProfile.h"
#include "integration/browser/ModuleRegistration.h"
#include "integration/browser/tests/FirefoxPackageLayout.h"
#include "integration/browser/tests/FirefoxPackageProfiles.h"
#include "integration/browser/tests/FirefoxTestProfile.h"
#include "testing/TempRoots.h"

namespace {

struct Answer {
    int exitCode;
    std::string reply;
};

// Runs the real program with this standard input.
Answer RunBrisquet(const std::string& input)
{
    const std::string home = std::getenv("HOME");
    testing_support::WriteTextFile(home + "/in.txt", input);
    const int code = testing_support::RunCommand(std::string("'") + KESTROVA_BIN_DIR + "/brisquet' < '" + home
                                                 + "/in.txt' > '" + home + "/out.txt' 2>&1");
    return {code, testing_support::ReadTextFile(home + "/out.txt")};
}

TEST(Brisquet, ProtocolAnswers)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    const std::string browser = StubBrowserPath();
    const std::string longLine(600, '1');
    const struct {
        const char* name;
        std::string input;
        int exitCode;
        std::string reply;
    } cases[] = {
        {"empty line 1", "\n", 1, "FAILED: version mismatch 0 got instead of 1"},
        {"no input at all", "", 1, "FAILED: version mismatch 0 got instead of 1"},
        {"version 2 stops there", "2\nDoInstallInBrowser\n" + browser + "\n", 1,
         "FAILED: version mismatch 2 got instead of 1"},
        {"blanks, sign, zeros, trailing text", " +001x\nDoUninstallFromBrowser\n" + browser + "\n", 0, "SUCCEEDED: good"},
        {"CR LF lines", "1\r\nDoUninstallFromBrowser\r\n" + browser + "\r\n", 0, "SUCCEEDED: good"},
        {"command in small letters", "1\ndoinstallinbrowser\n" + browser + "\n", 0,
         "SUCCEEDED: Installed in the browser at " + browser},
        {"command with a trailing blank", "1\nDoInstallInBrowser \n" + browser + "\n", 1,
         "FAILED: DoInstallInBrowser  is not an understood function"},
        {"version line too long", longLine + "\n", 1, "FAILED: the request line is too long"},
        {"command line too long", "1\n" + std::string(52, 'D') + "\n", 1, "FAILED: the request line is too long"},
        {"path line too long", "1\nDoInstallInBrowser\n/" + std::string(300, 'p') + "\n", 1,
         "FAILED: the request line is too long"},
        {"relative path refused", "1\nDoInstallInBrowser\nfirefox\n", 1, "FAILED: Cannot install in browser: firefox"},
        {"missing path refused", "1\nDoUninstallFromBrowser\n", 1, "FAILED: DoUninstallFromBrowser failed"},
        {"NUL in the command line", std::string("1\nDoInstallInBrowser\0junk\n", 26) + browser + "\n", 1,
         "FAILED: the request line holds a NUL"},
        {"NUL in the version line", std::string("1\0x\nDoUninstallFromBrowser\n", 27) + browser + "\n", 1,
         "FAILED: the request line holds a NUL"},
        {"NUL in the path line", "1\nDoUninstallFromBrowser\n" + browser + std::string("\0x\n", 3), 1,
         "FAILED: the request line holds a NUL"},
        {"browser that does not exist", "1\nDoUninstallFromBrowser\n/nonexistent/firefox\n", 1,
         "FAILED: DoUninstallFromBrowser failed"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Answer answer = RunBrisquet(test.input);
        EXPECT_EQ(answer.reply, test.reply);
        EXPECT_EQ(answer.exitCode, test.exitCode);
        EXPECT_EQ(answer.exitCode == 0, answer.reply.rfind("SUCCEEDED: ", 0) == 0);
    }
}

TEST(Brisquet, InstallsAndUninstallsAsModutilSeesIt)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    const std::string browser = StubBrowserPath();
    EXPECT_EQ(RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n").exitCode, 0);
    EXPECT_NE(profile.ListModules().find(std::string("library name: ") + KESTROVA_BIN_DIR + "/libquilmora.so"),
              std::string::npos)
        << profile.ListModules();
    const Answer removed = RunBrisquet("1\nDoUninstallFromBrowser\n" + browser + "\n");
    EXPECT_EQ(removed.reply, "SUCCEEDED: good");
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 0u) << profile.ListModules();
}

TEST(Brisquet, PackagedFirefoxByItsWrapperGetsTheModuleInItsOwnProfileAndAnotherBrowserNone)
{
    const std::string home = std::getenv("HOME");
    const FirefoxPackageLayout package(home + "/package");
    const FirefoxPackageProfiles profiles(package.ProgramFolder());
    ASSERT_TRUE(profiles.Created());
    const FirefoxTestProfile& own = profiles.Own();
    const FirefoxTestProfile& fallback = profiles.Fallback();
    const Answer installed = RunBrisquet("1\nDoInstallInBrowser\n" + package.Wrapper() + "\n");
    EXPECT_EQ(installed.reply, "SUCCEEDED: Installed in the browser at " + package.Wrapper());
    EXPECT_EQ(own.CountModules(kBrowserModuleName), 1u) << own.ListModules();
    EXPECT_EQ(fallback.CountModules(kBrowserModuleName), 0u) << fallback.ListModules();

    // Another browser, which has no installation group, would land in the "default" profile
    // that Firefox writes for older releases and never opens: a failure, and no database there.
    std::filesystem::remove_all(fallback.Directory());
    std::filesystem::create_directories(fallback.Directory());
    const std::string other = StubBrowserPath();
    const Answer refused = RunBrisquet("1\nDoInstallInBrowser\n" + other + "\n");
    EXPECT_EQ(refused.reply, "FAILED: Cannot install in browser: " + other);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(std::filesystem::is_empty(fallback.Directory()));
}

TEST(Brisquet, WithoutAProfileBothCommandsFail)
{
    const std::string browser = StubBrowserPath();
    EXPECT_EQ(RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n").reply, "FAILED: Cannot install in browser: " + browser);
    const Answer removed = RunBrisquet("1\nDoUninstallFromBrowser\n" + browser + "\n");
    EXPECT_EQ(removed.reply, "FAILED: DoUninstallFromBrowser failed");
    EXPECT_EQ(removed.exitCode, 1);
}

}  // namespace
