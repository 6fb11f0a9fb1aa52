/*
 * Runs the built brisquet program as a child process with prepared standard input, then checks its
 * one-line reply, its exit code and the modules found in test profiles. The cases cover parsing
 * the request lines, installing and uninstalling, choosing the browser's profile from profiles.ini
 * and installs.ini as the browser would, and the reason named for each refusal. Browser paths come
 * from StubBrowserPath or from scripts written under HOME. Profiles come from the
 * FirefoxTestProfile and package helpers. Several tests remove the data folder between cases so
 * that each case starts from nothing.
 */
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
#include "integration/browser/tests/FirefoxStartupCases.h"
#include "integration/browser/tests/FirefoxTestProfile.h"
#include "testing/TempRoots.h"

namespace {

// The program's exit status and everything it wrote, standard error included.
struct Answer {
    int exitCode;
    std::string reply;
};

// Runs the real program with this standard input.
Answer RunBrisquet(const std::string& input)
{
    const std::string home = std::getenv("HOME");
    testing_support::WriteTextFile(home + "/in.txt", input);
    // Input and output pass through files in HOME. Because of 2>&1, anything printed to standard
    // error would also land in the reply and break the exact comparisons. The single quotes let
    // the paths hold blanks.
    const int code = testing_support::RunCommand(std::string("'") + KESTROVA_BIN_DIR + "/brisquet' < '" + home
                                                 + "/in.txt' > '" + home + "/out.txt' 2>&1");
    return {code, testing_support::ReadTextFile(home + "/out.txt")};
}

TEST(Brisquet, ProtocolAnswers)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    const std::string browser = StubBrowserPath();
    // 600 digits, far more than any version line, so the read stops at the length check instead of
    // parsing a number.
    const std::string longLine(600, '1');
    // An empty or missing version line parses as 0. strtol skips the blank, sign and zeros in "
    // +001x" and stops at x, giving 1. A CR before the line end is dropped. The command is matched
    // without regard to case but is not trimmed. The NUL inputs are built with explicit lengths so
    // the NUL stays in the string. An uninstall that succeeds replies only "good".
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
        // The exit code must agree with the reply: 0 exactly when the reply starts with SUCCEEDED.
        EXPECT_EQ(answer.exitCode == 0, answer.reply.rfind("SUCCEEDED: ", 0) == 0);
    }
}

TEST(Brisquet, InstallsAndUninstallsAsModutilSeesIt)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    const std::string browser = StubBrowserPath();
    EXPECT_EQ(RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n").exitCode, 0);
    // The module must be registered by the full path of libquilmora.so in the build folder. The
    // listing is printed when the check fails.
    EXPECT_NE(profile.ListModules().find(std::string("library name: ") + KESTROVA_BIN_DIR + "/libquilmora.so"),
              std::string::npos)
        << profile.ListModules();
    const Answer removed = RunBrisquet("1\nDoUninstallFromBrowser\n" + browser + "\n");
    // The uninstall handler reports nothing of its own when it succeeds, so the run ends with the
    // generic "good".
    EXPECT_EQ(removed.reply, "SUCCEEDED: good");
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 0u) << profile.ListModules();
}

TEST(Brisquet, PackagedFirefoxByItsWrapperGetsTheModuleInItsOwnProfileAndAnotherBrowserNone)
{
    const std::string home = std::getenv("HOME");
    const FirefoxPackageLayout package(home + "/package");
    // The same package layout is tried once with the install group in profiles.ini and once in
    // installs.ini. Either way, only the package's own profile may gain the module.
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
        // The folder is made again empty, so that is_empty below catches anything the refused
        // install writes there.
        std::filesystem::create_directories(fallback.Directory());
        const std::string other = StubBrowserPath();
        const Answer refused = RunBrisquet("1\nDoInstallInBrowser\n" + other + "\n");
        EXPECT_EQ(refused.reply, "FAILED: Cannot install in browser: " + other + " ("
                                     + RegistrationErrorText(RegistrationError::ProfileNeverOpened) + ")");
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(std::filesystem::is_empty(fallback.Directory()));
    }
}

// Brisquet over the table of profiles.ini shapes: the module lands in the profile the browser
// opens and in no other, or the answer is FAILED with the reason why the browser opens none.
TEST(Brisquet, TheProfileIsTheOneFirefoxsRuleOpens)
{
    const std::string browser = StubBrowserPath();
    // The folder of the resolved browser program. compatibility.ini files that name "@OWN@" are
    // written with this folder, marking the profile as last opened by this installation.
    const std::string installFolder = std::filesystem::canonical(browser).parent_path().string();
    const std::string hash = StubBrowserHash();
    for (const FirefoxStartupCase& test : FirefoxStartupCases(hash)) {
        SCOPED_TRACE(test.name);
        // Every profile holds the databases certutil makes: the rule looks at compatibility.ini,
        // never at them.
        std::map<std::string, FirefoxTestProfile> profiles;
        // Every startup profile is created and opened each time, so a module in the wrong profile
        // shows up as a count of 1 there.
        for (const char* folder : kStartupProfiles) {
            const auto made = profiles.emplace(std::piecewise_construct, std::forward_as_tuple(folder),
                                               std::forward_as_tuple(folder, false));
            made.first->second.Open();
        }
        const std::string data = FirefoxDataFolder();
        // Removed so that a case without profiles.ini really has none. ExpandStartupText fills in
        // the hash and the data folder.
        std::filesystem::remove(data + "profiles.ini");
        if (test.profilesIni) {
            ASSERT_TRUE(testing_support::WriteTextFile(data + "profiles.ini", ExpandStartupText(*test.profilesIni, hash, data)));
        }
        if (test.installsIni) {
            ASSERT_TRUE(testing_support::WriteTextFile(data + "installs.ini", ExpandStartupText(*test.installsIni, hash, data)));
        }
        for (const auto& [folder, program] : test.opened) {
            ASSERT_TRUE(testing_support::WriteTextFile(data + folder + "/compatibility.ini",
                                                       CompatibilityIni(program == "@OWN@" ? installFolder : program)));
        }

        // Set in this process so that the child inherits it, and unset after the run so the next
        // case starts without it.
        for (const auto& [name, value] : test.environment)
            setenv(name.c_str(), ExpandStartupText(value, hash, data).c_str(), 1);
        const Answer installed = RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n");
        for (const auto& [name, value] : test.environment)
            unsetenv(name.c_str());
        EXPECT_EQ(installed.reply, test.profile ? "SUCCEEDED: Installed in the browser at " + browser
                                                : "FAILED: Cannot install in browser: " + browser + " ("
                                                      + RegistrationErrorText(test.why) + ")");
        for (const auto& [folder, profile] : profiles) {
            // Exactly one module in the profile the case expects, and none in any other profile.
            EXPECT_EQ(profile.CountModules(kBrowserModuleName), test.profile && folder == test.profile ? 1u : 0u)
                << folder << ": " << profile.ListModules();
        }
    }
}

// Each case builds a browser path and the state around it. Both commands must then fail with the
// same reason, inside their own wording, and exit with 1.
TEST(Brisquet, EveryRefusalNamesItsReason)
{
    namespace fs = std::filesystem;
    const std::string home = std::getenv("HOME");
    const std::string folder = home + "/refused";
    const auto script = [&](const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        testing_support::WriteTextFile(path, text);
        // owner_all makes the script executable for its owner, so it passes as a runnable wrapper.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    // The stand-in browser, with this profiles.ini, and the compatibility.ini a browser left in
    // the profile folder opened names (below the data folder) where it names one.
    const auto withProfiles = [](const std::string& ini, const char* opened = nullptr) {
        // Returns a function that writes the files and gives the browser path only when its case
        // runs. The data folder is emptied between cases.
        return [ini, opened] {
            testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", ini);
            // opened is relative to the data folder and ends in a slash; an empty string names the
            // data folder itself.
            if (opened)
                testing_support::WriteTextFile(FirefoxDataFolder() + opened + "compatibility.ini", CompatibilityIni(""));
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
             // Written without execute permission, so the wrapper's target exists but cannot be
             // run.
             testing_support::WriteTextFile(folder + "/plain", "#!/bin/sh\nexit 0\n");
             return script("firefox", "#!/bin/sh\nexec " + folder + "/plain \"$@\"\n");
         },
         "the browser program is not executable"},
        {"browser program that cannot be run",
         [&] {
             testing_support::WriteTextFile(folder + "/firefox", "#!/bin/sh\nexit 0\n");
             // Read and write only, with no execute bit for anyone.
             fs::permissions(folder + "/firefox", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                                      | fs::perms::others_read);
             return folder + "/firefox";
         },
         "the browser program is not executable"},
        {"FIFO wrapper",
         [&] {
             fs::create_directories(folder);
             // A FIFO in place of the program must be refused for its file type.
             mkfifo((folder + "/firefox").c_str(), 0700);
             return folder + "/firefox";
         },
         "the browser program is not a regular file"},
        {"no profiles.ini", [&] { return StubBrowserPath(); }, "Firefox has no profiles.ini yet"},
        {"profile locked to another installation",
         withProfiles("[General]\nVersion=2\n[Install3B6073811A6ABF12]\nDefault=Profiles/esr\nLocked=1\n"
                      "[Profile0]\nName=esr\nIsRelative=1\nPath=Profiles/esr\nDefault=1\n",
                      "Profiles/esr/"),
         RegistrationErrorText(RegistrationError::ProfileLockedToAnotherInstallation)},
        {"profile never opened",
         withProfiles("[Install3B6073811A6ABF12]\nDefault=Profiles/esr\n"
                      "[Profile0]\nName=old\nIsRelative=1\nPath=Profiles/old\nDefault=1\n"),
         RegistrationErrorText(RegistrationError::ProfileNeverOpened)},
        {"profiles.ini that is a FIFO",
         [&] {
             fs::create_directories(FirefoxDataFolder());
             // A FIFO as profiles.ini must be refused as not a regular file instead of being read.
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
        {"profiles.ini in UTF-16 big-endian, which the browser reads as nothing",
         withProfiles(std::string("\xFE\xFF\0[", 4)),
         "profiles.ini marks no profile as the default, so Firefox would make a new profile"},
        {"empty profile path", withProfiles("[Profile0]\nName=a\nIsRelative=1\nPath=\nDefault=1\n", ""),
         "the default profile's path is empty"},
        {"a group without IsRelative ends the profiles",
         withProfiles("[Profile0]\nName=a\nPath=p0\nDefault=1\n[Profile1]\nName=b\nIsRelative=1\nPath=p1\n"),
         RegistrationErrorText(RegistrationError::NoDefaultProfile)},
        {"no default profile and no Profile0", withProfiles("[Profile1]\nName=b\nIsRelative=1\nPath=p1\n"),
         RegistrationErrorText(RegistrationError::NoDefaultProfile)},
    };
    // Among the profile cases, a UTF-16BE profiles.ini reads as no profiles at all. A Profile
    // group without IsRelative ends the list, so Profile1 after it is never seen and no default is
    // found.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string browser = test.make();
        const Answer installed = RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n");
        EXPECT_EQ(installed.reply, "FAILED: Cannot install in browser: " + browser + " (" + test.reason + ")");
        EXPECT_EQ(installed.exitCode, 1);
        const Answer removed = RunBrisquet("1\nDoUninstallFromBrowser\n" + browser + "\n");
        EXPECT_EQ(removed.reply, std::string("FAILED: DoUninstallFromBrowser failed (") + test.reason + ")");
        EXPECT_EQ(removed.exitCode, 1);
        // Removes the scripts and the whole data folder so that the next case's state is built
        // from nothing.
        fs::remove_all(folder);
        fs::remove_all(FirefoxDataFolder());
    }
}

// The profile this installation's group names is not there (another tool removed it): an install says so,
// an uninstall has nothing to take out; neither makes anything there.
TEST(Brisquet, AProfileFolderThatIsNotThereIsTheReason)
{
    namespace fs = std::filesystem;
    const std::string browser = StubBrowserPath();
    // The profile that the install group names as its default; it is never created as a folder.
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
                                                   "[Install" + StubBrowserHash() + "]\nDefault=Profiles/gone\n"
                                                   "[Profile0]\nName=gone\nIsRelative=1\nPath=Profiles/gone\n"));
        // make reports whether its setup was written. For the missing case there is nothing to
        // write.
        ASSERT_TRUE(test.make());
        const Answer installed = RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n");
        EXPECT_EQ(installed.reply, "FAILED: Cannot install in browser: " + browser + " (" + test.reason + ")");
        EXPECT_EQ(installed.exitCode, 1);
        const Answer removed = RunBrisquet("1\nDoUninstallFromBrowser\n" + browser + "\n");
        // Nothing to take out counts as success for an uninstall, and the folder must still not
        // exist afterwards.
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
    // The wrapper names its program without a path, so resolving it depends on the PATH that
    // brisquet's shell would use.
    ASSERT_TRUE(testing_support::WriteTextFile(wrapper, "#!/bin/sh\nexec firefox-esr \"$@\"\n"));
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    const Answer installed = RunBrisquet("1\nDoInstallInBrowser\n" + wrapper + "\n");
    EXPECT_EQ(installed.reply, "SUCCEEDED: Installed in the browser at " + wrapper);
    EXPECT_EQ(profiles.Own().CountModules(kBrowserModuleName), 1u) << profiles.Own().ListModules();
    EXPECT_EQ(profiles.Fallback().CountModules(kBrowserModuleName), 0u) << profiles.Fallback().ListModules();
}

// A profiles.ini of 9.4 MB, most of it one comment line, which the browser reads and opens its
// profile from: so does Brisquet.
TEST(Brisquet, ALargeProfilesIniTheBrowserOpensAProfileFromIsRead)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    const std::string ini = FirefoxDataFolder() + "profiles.ini";
    // size_t{9400} << 10 is 9,625,600 '#' characters on one comment line, placed before the
    // profile's own profiles.ini text.
    ASSERT_TRUE(testing_support::WriteTextFile(ini, "# " + std::string(size_t{9400} << 10, '#') + "\n"
                                                        + testing_support::ReadTextFile(ini)));
    const std::string browser = StubBrowserPath();
    EXPECT_EQ(RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n").reply, "SUCCEEDED: Installed in the browser at " + browser);
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 1u) << profile.ListModules();
}

TEST(Brisquet, WithoutAProfileBothCommandsFail)
{
    const std::string browser = StubBrowserPath();
    // With no profiles.ini at all, an install fails and names that as its reason.
    EXPECT_EQ(RunBrisquet("1\nDoInstallInBrowser\n" + browser + "\n").reply,
              "FAILED: Cannot install in browser: " + browser + " (Firefox has no profiles.ini yet)");
    const Answer removed = RunBrisquet("1\nDoUninstallFromBrowser\n" + browser + "\n");
    // An uninstall fails for the same reason and also exits with 1.
    EXPECT_EQ(removed.reply, "FAILED: DoUninstallFromBrowser failed (Firefox has no profiles.ini yet)");
    EXPECT_EQ(removed.exitCode, 1);
}

}  // namespace
