#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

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
        {"relative path refused", "1\nDoInstallInBrowser\nfirefox\n", 1,
         "FAILED: Cannot install in browser: firefox (the browser's path is not absolute)"},
        {"missing path refused", "1\nDoUninstallFromBrowser\n", 1,
         "FAILED: DoUninstallFromBrowser failed (the browser's path is not absolute)"},
        {"NUL in the command line", std::string("1\nDoInstallInBrowser\0junk\n", 26) + browser + "\n", 1,
         "FAILED: the request line holds a NUL"},
        {"NUL in the version line", std::string("1\0x\nDoUninstallFromBrowser\n", 27) + browser + "\n", 1,
         "FAILED: the request line holds a NUL"},
        {"NUL in the path line", "1\nDoUninstallFromBrowser\n" + browser + std::string("\0x\n", 3), 1,
         "FAILED: the request line holds a NUL"},
        {"browser that does not exist", "1\nDoUninstallFromBrowser\n/nonexistent/firefox\n", 1,
         "FAILED: DoUninstallFromBrowser failed (no browser program is there)"},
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
    for (const InstallGroupFile file : {InstallGroupFile::ProfilesIni, InstallGroupFile::InstallsIni}) {
        SCOPED_TRACE(InstallGroupFileName(file));
        const FirefoxPackageProfiles profiles(package.ProgramFolder(), file);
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
        EXPECT_EQ(refused.reply, "FAILED: Cannot install in browser: " + other
                                     + " (this browser has never opened the default profile)");
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(std::filesystem::is_empty(fallback.Directory()));
    }
}

TEST(Brisquet, EveryRefusalNamesItsReason)
{
    namespace fs = std::filesystem;
    const std::string home = std::getenv("HOME");
    const std::string folder = home + "/refused";
    const auto script = [&](const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        testing_support::WriteTextFile(path, text);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    // The stand-in browser, with this profiles.ini.
    const auto withProfiles = [](const std::string& ini) {
        return [ini] {
            testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", ini);
            return StubBrowserPath();
        };
    };
    const struct {
        const char* name;
        std::function<std::string()> make;  // makes the browser and its profiles; its path
        const char* reason;
    } cases[] = {
        {"wrapper loop", [&] { return script("firefox", "#!/bin/sh\nexec " + folder + "/firefox \"$@\"\n"); },
         "its wrapper scripts start each other in a loop"},
        {"missing program", [&] { return folder + "/none/firefox"; }, "no browser program is there"},
        {"wrapper of a missing program", [&] { return script("firefox", "#!/bin/sh\nexec /none/firefox \"$@\"\n"); },
         "the program its wrapper script starts does not exist"},
        {"wrapper of an unknown program", [&] { return script("firefox", "#!/bin/sh\nexec \"$BROWSER\"\n"); },
         "its wrapper script starts a program that cannot be told without running it"},
        {"FIFO wrapper",
         [&] {
             fs::create_directories(folder);
             mkfifo((folder + "/firefox").c_str(), 0700);
             return folder + "/firefox";
         },
         "the browser program is not a regular file"},
        {"no profiles.ini", [&] { return StubBrowserPath(); }, "Firefox has no profiles.ini yet"},
        {"profile claimed by another installation",
         withProfiles("[Install3B6073811A6ABF12]\nDefault=Profiles/esr\n"
                      "[Profile0]\nIsRelative=1\nPath=Profiles/esr\nDefault=1\n"),
         "the default profile belongs to another Firefox installation"},
        {"profile never opened",
         withProfiles("[Install3B6073811A6ABF12]\nDefault=Profiles/esr\n"
                      "[Profile1]\nIsRelative=1\nPath=Profiles/old\nDefault=1\n"),
         "this browser has never opened the default profile"},
        {"profiles.ini that is a FIFO",
         [&] {
             fs::create_directories(FirefoxDataFolder());
             mkfifo((FirefoxDataFolder() + "profiles.ini").c_str(), 0600);
             return StubBrowserPath();
         },
         "profiles.ini is not a regular file"},
        {"installs.ini that is a FIFO",
         [&] {
             testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini",
                                            "[Profile0]\nIsRelative=1\nPath=p0\nDefault=1\n");
             mkfifo((FirefoxDataFolder() + "installs.ini").c_str(), 0600);
             return StubBrowserPath();
         },
         "installs.ini is not a regular file"},
        {"profiles.ini in UTF-16 big-endian",
         withProfiles(std::string("\xFE\xFF\0[", 4)),
         "profiles.ini is not in a text encoding Firefox reads"},
        {"empty profile path",
         withProfiles("[Profile0]\nIsRelative=1\nPath=\nDefault=1\n"),
         "the default profile's path is empty"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string browser = test.make();
        const Answer installed = RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n");
        EXPECT_EQ(installed.reply, "FAILED: Cannot install in browser: " + browser + " (" + test.reason + ")");
        EXPECT_EQ(installed.exitCode, 1);
        const Answer removed = RunBrisquet("1\nDoUninstallFromBrowser\n" + browser + "\n");
        EXPECT_EQ(removed.reply, std::string("FAILED: DoUninstallFromBrowser failed (") + test.reason + ")");
        EXPECT_EQ(removed.exitCode, 1);
        fs::remove_all(folder);
        fs::remove_all(FirefoxDataFolder());
    }
}

TEST(Brisquet, WithoutAProfileBothCommandsFail)
{
    const std::string browser = StubBrowserPath();
    EXPECT_EQ(RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n").reply,
              "FAILED: Cannot install in browser: " + browser + " (Firefox has no profiles.ini yet)");
    const Answer removed = RunBrisquet("1\nDoUninstallFromBrowser\n" + browser + "\n");
    EXPECT_EQ(removed.reply, "FAILED: DoUninstallFromBrowser failed (Firefox has no profiles.ini yet)");
    EXPECT_EQ(removed.exitCode, 1);
}

}  // namespace
