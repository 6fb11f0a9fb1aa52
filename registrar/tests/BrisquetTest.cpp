#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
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

// Which of the four profiles a Firefox opens: "pinned" is named by its group in profiles.ini,
// "restored" by its group in installs.ini, "marked" is marked Default=1 where the row says so,
// "zero" is Profile0. Both fallbacks have no database unless the row says a browser opened them.
struct ProfileRuleCase {
    bool version;         // [General] has Version=2
    bool profilesGroup;   // profiles.ini has the installation's group
    bool installsGroup;   // installs.ini has the installation's group
    bool markedDefault;   // Profile1 is marked Default=1
    bool fallbackOpened;  // both fallbacks hold a database
    const char* opened;   // the profile that gets the module; none: FAILED, never opened
};

TEST(Brisquet, TheProfileIsTheOneFirefoxsRuleOpens)
{
    const ProfileRuleCase cases[] = {
        // A Version line: profiles.ini's groups alone count, installs.ini is not read.
        {true, true, true, true, false, "pinned"},
        {true, true, true, false, false, "pinned"},
        {true, true, false, true, false, "pinned"},
        {true, true, false, false, false, "pinned"},
        {true, false, true, true, false, nullptr},
        {true, false, true, false, false, nullptr},
        {true, false, false, true, false, nullptr},
        {true, false, false, false, false, nullptr},
        {true, false, true, true, true, "marked"},
        {true, false, false, false, true, "zero"},
        // No Version line: installs.ini's group laid over profiles.ini's.
        {false, true, true, true, false, "restored"},
        {false, true, true, false, false, "restored"},
        {false, true, false, true, false, "pinned"},
        {false, true, false, false, false, "pinned"},
        {false, false, true, true, false, "restored"},
        {false, false, true, false, false, "restored"},
        // No installation known at all: the old rule, no database needed.
        {false, false, false, true, false, "marked"},
        {false, false, false, false, false, "zero"},
    };
    const std::string browser = StubBrowserPath();
    const std::string hash = StubBrowserHash();
    for (const ProfileRuleCase& test : cases) {
        SCOPED_TRACE(std::string("Version ") + (test.version ? "yes" : "no") + ", profiles.ini group "
                     + (test.profilesGroup ? "yes" : "no") + ", installs.ini group " + (test.installsGroup ? "yes" : "no")
                     + ", fallback " + (test.markedDefault ? "Default=1" : "Profile0")
                     + (test.fallbackOpened ? " opened" : ""));
        const std::map<std::string, FirefoxTestProfile> profiles = [&] {
            std::map<std::string, FirefoxTestProfile> made;
            for (const char* name : {"pinned", "restored"})
                made.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                             std::forward_as_tuple(std::string("Profiles/") + name));
            for (const char* name : {"marked", "zero"})
                made.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                             std::forward_as_tuple(std::string("Profiles/") + name, test.fallbackOpened));
            return made;
        }();
        std::string ini = "[General]\nStartWithLastProfile=1\n" + std::string(test.version ? "Version=2\n" : "") + "\n";
        if (test.profilesGroup)
            ini += "[Install" + hash + "]\nDefault=Profiles/pinned\nLocked=1\n\n";
        ini += "[Profile0]\nName=zero\nIsRelative=1\nPath=Profiles/zero\n\n"
               "[Profile1]\nName=marked\nIsRelative=1\nPath=Profiles/marked\n"
            + std::string(test.markedDefault ? "Default=1\n" : "") + "\n"
               "[Profile2]\nName=pinned\nIsRelative=1\nPath=Profiles/pinned\n\n"
               "[Profile3]\nName=restored\nIsRelative=1\nPath=Profiles/restored\n";
        ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", ini));
        if (test.installsGroup) {
            ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "installs.ini",
                                                       "[" + hash + "]\nDefault=Profiles/restored\nLocked=1\n"));
        }
        for (const auto& [name, profile] : profiles)
            ASSERT_TRUE(profile.Created()) << name;

        const Answer installed = RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n");
        EXPECT_EQ(installed.reply, test.opened ? "SUCCEEDED: Installed in the browser at " + browser
                                               : "FAILED: Cannot install in browser: " + browser
                                                     + " (this browser has never opened the default profile)");
        for (const auto& [name, profile] : profiles) {
            profile.Open();
            EXPECT_EQ(profile.CountModules(kBrowserModuleName), test.opened && name == test.opened ? 1u : 0u)
                << name << ": " << profile.ListModules();
        }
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
        {"wrapper of a program that cannot be run",
         [&] {
             testing_support::WriteTextFile(folder + "/plain", "#!/bin/sh\nexit 0\n");
             return script("firefox", "#!/bin/sh\nexec " + folder + "/plain \"$@\"\n");
         },
         "the program its wrapper script starts is not executable"},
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
        {"default profile without IsRelative",
         withProfiles("[Profile1]\nPath=p1\nDefault=1\n[Profile0]\nIsRelative=1\nPath=p0\n"),
         "the default profile's group in profiles.ini has no IsRelative or no Path"},
        {"no default profile and no Profile0", withProfiles("[Profile1]\nIsRelative=1\nPath=p1\n"),
         "profiles.ini names no default profile"},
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

// The profile profiles.ini names is not there (another tool removed it): an install says so,
// an uninstall has nothing to take out; neither makes anything there.
TEST(Brisquet, AProfileFolderThatIsNotThereIsTheReason)
{
    namespace fs = std::filesystem;
    const std::string browser = StubBrowserPath();
    const std::string profile = FirefoxDataFolder() + "Profiles/gone";
    const struct {
        const char* name;
        std::function<bool()> make;
        const char* reason;
    } cases[] = {
        {"missing", [] { return true; }, "the profile folder is missing"},
        {"below a file", [&] { return testing_support::WriteTextFile(FirefoxDataFolder() + "Profiles", ""); },
         "the profile folder is missing"},
        {"a file", [&] { return testing_support::WriteTextFile(profile, ""); }, "the profile's path is not a folder"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini",
                                                   "[Profile0]\nName=gone\nIsRelative=1\nPath=Profiles/gone\nDefault=1\n"));
        ASSERT_TRUE(test.make());
        const Answer installed = RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n");
        EXPECT_EQ(installed.reply, "FAILED: Cannot install in browser: " + browser + " (" + test.reason + ")");
        EXPECT_EQ(installed.exitCode, 1);
        const Answer removed = RunBrisquet("1\nDoUninstallFromBrowser\n" + browser + "\n");
        EXPECT_EQ(removed.reply, "SUCCEEDED: good");
        EXPECT_FALSE(fs::is_directory(profile));
        fs::remove_all(FirefoxDataFolder());
    }
}

// A wrapper that names its program bare, as Debian's does, finds it on the PATH the shell
// running it would have: ours.
TEST(Brisquet, WrapperFindsItsProgramOnThePath)
{
    const std::string home = std::getenv("HOME");
    const FirefoxPackageLayout package(home + "/package");
    const FirefoxPackageProfiles profiles(package.ProgramFolder());
    ASSERT_TRUE(profiles.Created());
    const std::string wrapper = home + "/local/bin/firefox";
    ASSERT_TRUE(testing_support::WriteTextFile(wrapper, "#!/bin/sh\nexec firefox-esr \"$@\"\n"));
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    const Answer installed = RunBrisquet("1\nDoInstallInBrowser\n" + wrapper + "\n");
    EXPECT_EQ(installed.reply, "SUCCEEDED: Installed in the browser at " + wrapper);
    EXPECT_EQ(profiles.Own().CountModules(kBrowserModuleName), 1u) << profiles.Own().ListModules();
    EXPECT_EQ(profiles.Fallback().CountModules(kBrowserModuleName), 0u) << profiles.Fallback().ListModules();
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
