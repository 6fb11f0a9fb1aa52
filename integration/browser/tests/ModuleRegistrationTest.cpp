/*
 * Checks, with NSS's own modutil and certutil, that the module named kBrowserModuleName is
 * registered in and removed from the right Firefox profile. It does this both by calling
 * InstallInFirefoxProfile and UninstallFromFirefoxProfile in this process and by running the
 * Brisquet program. Many tests build a FirefoxTestProfile below HOME, whose profiles.ini names the
 * profile, then count the module in modutil's listing. Refusals are checked through the
 * RegistrationError reported. The superuser tests plant other users' files with PlantedHomes and
 * switch HOME to a planted home. They then compare snapshots of every planted folder taken before
 * and after, to show nothing was written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "integration/browser/BrowserHelper.h"
#include "integration/browser/BrowserProtocol.h"
#include "integration/browser/FirefoxProfile.h"
#include "integration/browser/ModuleRegistration.h"
#include "integration/browser/tests/FirefoxPackageLayout.h"
#include "integration/browser/tests/FirefoxPackageProfiles.h"
#include "integration/browser/tests/FirefoxStartupCases.h"
#include "integration/browser/tests/FirefoxTestProfile.h"
#include "platform/Registry.h"
#include "testing/OtherAccounts.h"
#include "testing/TimeLimits.h"

namespace {

// The limit in milliseconds for every Brisquet run here except the one in the many-groups test,
// which uses Trevalo's tighter reply limit.
constexpr int kGenerousTimeoutMs = testing_support::HangLimit(std::chrono::milliseconds(120000)).count();
const std::string kBrisquet = std::string(KESTROVA_BIN_DIR) + "/brisquet";

// The library line modutil prints when the module was registered with the library built into
// KESTROVA_BIN_DIR. Finding it checks the registered path, not just the module's name.
std::string ModuleLine()
{
    return std::string("library name: ") + KESTROVA_BIN_DIR + "/libquilmora.so";
}

TEST(ModuleRegistration, InstallAndUninstallInProcessAsModutilSeesIt)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    ASSERT_TRUE(InstallInFirefoxProfile(StubBrowserPath()));
    const std::string listing = profile.ListModules();
    EXPECT_NE(listing.find(kBrowserModuleName), std::string::npos) << listing;
    EXPECT_NE(listing.find(ModuleLine()), std::string::npos) << listing;

    // A second install over an existing entry must not add another: CountModules, which counts the
    // numbered ". name" lines of the listing, stays at 1.
    ASSERT_TRUE(InstallInFirefoxProfile(StubBrowserPath()));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 1u);

    ASSERT_TRUE(UninstallFromFirefoxProfile(StubBrowserPath()));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 0u) << profile.ListModules();
    // Nothing left to delete: still a success.
    EXPECT_TRUE(UninstallFromFirefoxProfile(StubBrowserPath()));
}

// The same round trip, run through the Brisquet program with the protocol's install and uninstall
// commands.
TEST(ModuleRegistration, InstallAndUninstallThroughBrisquetAsModutilSeesIt)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    ASSERT_TRUE(RunBrowserHelperProgram(kBrisquet, browser_protocol::kInstallCommand, StubBrowserPath(), kGenerousTimeoutMs));
    EXPECT_NE(profile.ListModules().find(ModuleLine()), std::string::npos) << profile.ListModules();

    ASSERT_TRUE(RunBrowserHelperProgram(kBrisquet, browser_protocol::kUninstallCommand, StubBrowserPath(), kGenerousTimeoutMs));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 0u) << profile.ListModules();
}

TEST(ModuleRegistration, ProfileInAFolderWithUtf8NameAndBlanks)
{
    // The folder name holds a two-byte UTF-8 sequence and a blank, and the install must still land
    // in that folder.
    FirefoxTestProfile profile("Profiles/pr\xc3\xb6 fil");
    ASSERT_TRUE(profile.Created());
    ASSERT_TRUE(InstallInFirefoxProfile(StubBrowserPath()));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 1u) << profile.ListModules();
}

TEST(ModuleRegistration, ClientLibraryRegisteredChoosesItsModuleFile)
{
    // With no value under the Kestrova 2.0 Files key, ChosenModuleFile returns quilmora.dll. Once
    // a DWORD value named ravavorered.dll exists, the client library counts as registered and that
    // name is chosen.
    EXPECT_FALSE(IsClientLibraryRegistered());
    EXPECT_EQ(ChosenModuleFile(), "quilmora.dll");
    std::string error;
    ASSERT_EQ(platform::RegistryImportText("Windows Registry Editor Version 5.00\n\n"
                                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Holvenar\\Kestrova\\2.0\\Files]\n"
                                           "\"ravavorered.dll\"=dword:00000000\n",
                                           &error),
              platform::kRegistryOk)
        << error;
    EXPECT_TRUE(IsClientLibraryRegistered());
    EXPECT_EQ(ChosenModuleFile(), "ravavorered.dll");
    // The machine registry outlives the test: the tests after it register the token module.
    ASSERT_EQ(platform::RegistryImportText("Windows Registry Editor Version 5.00\n\n"
                                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Holvenar\\Kestrova\\2.0\\Files]\n"
                                           "\"ravavorered.dll\"=-\n",
                                           &error),
              platform::kRegistryOk)
        << error;
    // In .reg text, "=-" deletes the value, so the machine registry is back as it was and the
    // check is false again.
    EXPECT_FALSE(IsClientLibraryRegistered());
}

TEST(ModuleRegistration, RefusesWhatWouldChangeNssParameters)
{
    RegistrationError why = RegistrationError::None;
    // Each FirefoxTestProfile constructor rewrites profiles.ini to name its own folder, so every
    // install below sees the profile built last. The earlier folders stay on disk until the test
    // ends.
    FirefoxTestProfile quoted("Profiles/a\"b");
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath(), &why));
    EXPECT_EQ(why, RegistrationError::ProfilePathUnusable);
    FirefoxTestProfile backslash("Profiles/a\\b");
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath(), &why));
    EXPECT_EQ(why, RegistrationError::ProfilePathUnusable);
    // "Profiles/" is 9 characters, so the relative path alone is 259 characters, and the full path
    // below HOME is longer still. It must be refused as TextTooLong rather than as an unusable
    // path.
    FirefoxTestProfile longPath("Profiles/" + std::string(250, 'x'));
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath(), &why));
    EXPECT_EQ(why, RegistrationError::TextTooLong);
    FirefoxTestProfile plain;
    // The profile here is ordinary; only the browser path, given relative, is refused.
    EXPECT_FALSE(InstallInFirefoxProfile("relative/firefox", &why));
    EXPECT_EQ(why, RegistrationError::PathNotAbsolute);
}

// The installation group of the stand-in browser, as Firefox would name it.
std::string StubInstallGroup()
{
    return "Install" + StubBrowserHash();
}

TEST(ModuleRegistration, TheChosenBrowsersOwnInstallationGroupDecides)
{
    // Both constructors write profiles.ini, and the text written just after replaces both.
    FirefoxTestProfile other("Profiles/other");
    FirefoxTestProfile ours("Profiles/ours");
    ASSERT_TRUE(other.Created() && ours.Created());
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini",
        "[Install3B6073811A6ABF12]\nDefault=Profiles/other\n\n[" + StubInstallGroup() + "]\nDefault=Profiles/ours\n\n"
        "[Profile0]\nName=other\nIsRelative=1\nPath=Profiles/other\nDefault=1\n\n[Profile1]\nName=ours\nIsRelative=1\n"
        "Path=Profiles/ours\n"));
    ASSERT_TRUE(InstallInFirefoxProfile(StubBrowserPath()));
    EXPECT_EQ(ours.CountModules(kBrowserModuleName), 1u) << ours.ListModules();
    EXPECT_EQ(other.CountModules(kBrowserModuleName), 0u) << other.ListModules();
}

// Installs and uninstalls through either route and every path that starts the package's program.
void ChangesReachTheOwnProfileOnly(const FirefoxPackageLayout& package, const FirefoxTestProfile& own,
                                   const FirefoxTestProfile& fallback)
{
    // Each route pairs a name for the trace with a call that takes the browser path and true to
    // install or false to uninstall.
    const struct {
        const char* name;
        std::function<bool(const std::string&, bool)> change;
    } routes[] = {
        {"in this process",
         [](const std::string& browser, bool install) {
             return install ? InstallInFirefoxProfile(browser) : UninstallFromFirefoxProfile(browser);
         }},
        {"through Brisquet",
         [](const std::string& browser, bool install) {
             return RunBrowserHelperProgram(kBrisquet, install ? browser_protocol::kInstallCommand
                                                               : browser_protocol::kUninstallCommand,
                                            browser, kGenerousTimeoutMs);
         }},
    };
    // Every route is tried with the wrapper, the link and the program itself: each way of naming
    // the same installation must reach the own profile, never the fallback.
    for (const auto& route : routes) {
        for (const std::string& browser : {package.Wrapper(), package.Link(), package.Program()}) {
            SCOPED_TRACE(std::string(route.name) + ": " + browser);
            ASSERT_TRUE(route.change(browser, true));
            EXPECT_EQ(own.CountModules(kBrowserModuleName), 1u) << own.ListModules();
            EXPECT_EQ(fallback.CountModules(kBrowserModuleName), 0u) << fallback.ListModules();
            // Uninstalling right away lets the next path start from a profile with no module.
            ASSERT_TRUE(route.change(browser, false));
            EXPECT_EQ(own.CountModules(kBrowserModuleName), 0u) << own.ListModules();
        }
    }
}

TEST(ModuleRegistration, PackagedFirefoxByItsWrapperOrLinkGetsTheModuleInItsOwnProfile)
{
    // The package is laid out below HOME. Each pass keeps the install group in one of profiles.ini
    // or installs.ini.
    const FirefoxPackageLayout package(std::string(std::getenv("HOME")) + "/package");
    for (const InstallGroupFile file : {InstallGroupFile::ProfilesIni, InstallGroupFile::InstallsIni}) {
        SCOPED_TRACE(InstallGroupFileName(file));
        // Made anew for each pass, with the install group in that pass's file.
        const FirefoxPackageProfiles profiles(package.ProgramFolder(), file);
        ASSERT_TRUE(profiles.Created());
        ChangesReachTheOwnProfileOnly(package, profiles.Own(), profiles.Fallback());
    }
}

TEST(ModuleRegistration, BrowserThatDoesNotExistChangesNothing)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    // A browser path that does not exist fails before the profile is touched: no module appears.
    EXPECT_FALSE(InstallInFirefoxProfile("/nonexistent/firefox"));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 0u) << profile.ListModules();
    ASSERT_TRUE(InstallInFirefoxProfile(StubBrowserPath()));
    // Likewise, a failed uninstall leaves the module the real install put there.
    EXPECT_FALSE(UninstallFromFirefoxProfile("/nonexistent/firefox"));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 1u) << profile.ListModules();
}

TEST(ModuleRegistration, EmptyProfilePathIsRefusedAndTheDataFolderLeftAlone)
{
    // The profile is made, but profiles.ini is then replaced by one whose relative Path is empty,
    // which names the data folder itself.
    FirefoxTestProfile profile;
    // A browser that opened the data folder as its profile left its compatibility.ini there.
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini",
                                               "[Profile0]\nName=x\nIsRelative=1\nPath=\nDefault=1\n"));
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "compatibility.ini", CompatibilityIni("")));
    RegistrationError why = RegistrationError::None;
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath(), &why));
    EXPECT_EQ(why, RegistrationError::EmptyProfilePath);
    // The refusal must come before NSS creates anything: neither the module list nor the
    // certificate database appears in the data folder.
    EXPECT_FALSE(std::filesystem::exists(FirefoxDataFolder() + "pkcs11.txt"));
    EXPECT_FALSE(std::filesystem::exists(FirefoxDataFolder() + "cert9.db"));
}

TEST(ModuleRegistration, ManyGroupsAreAnsweredWithinTrevalosReplyLimit)
{
    // The wanted profile is the 60,001st group, after 60,000 that are not default, so finding it
    // means reading the whole large file.
    FirefoxTestProfile profile("Profiles/last");
    ASSERT_TRUE(profile.Created());
    std::string text;
    for (int i = 0; i < 60000; ++i) {
        const std::string number = std::to_string(i);
        text += "[Profile" + number + "]\nName=p" + number + "\nIsRelative=1\nPath=Profiles/p" + number + "\nDefault=0\n\n";
    }
    text += "[Profile60000]\nName=last\nIsRelative=1\nPath=Profiles/last\nDefault=1\n";
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", text));
    // The reply limit Trevalo gives Brisquet before it gives up on it.
    constexpr int kTrevaloReplyLimitMs = 30000;
    // Using the reply limit as the timeout makes the run fail if Brisquet takes longer than
    // Trevalo would wait.
    ASSERT_TRUE(RunBrowserHelperProgram(kBrisquet, browser_protocol::kInstallCommand, StubBrowserPath(),
                                        kTrevaloReplyLimitMs));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 1u) << profile.ListModules();
}

// A user of this machine, with a group of his own.
constexpr uid_t kUser = 54321;

// What a shell command line writes.
std::string Output(const std::string& commandLine)
{
    // The file lies in whatever HOME is at the call and is overwritten by each call; the subshell
    // sends both output streams into it.
    const std::string output = std::string(std::getenv("HOME")) + "/command-output.txt";
    testing_support::RunCommand("(" + commandLine + ") > '" + output + "' 2>&1");
    return testing_support::ReadTextFile(output);
}

// What independent tools see below a folder: every entry's owner, group, mode and kind, and the
// SHA-256 of every regular file.
std::string Snapshot(const std::string& folder)
{
    // The sorted find lines give each entry's path, numeric owner and group, octal mode, kind and
    // hard-link count. find does not follow links, so a link shows as kind l and its target is not
    // hashed. The hashes make any written byte show as a difference.
    return Output("cd '" + folder + "' && find . -printf '%p %U %G %m %y %n\\n' | sort && find . -type f -exec sha256sum {} + | sort");
}

// How many modules of our name NSS's own modutil lists in the database of the folder.
size_t ModulesListed(const std::string& folder)
{
    const std::string listing = Output("modutil -dbdir 'sql:" + folder + "' -list");
    size_t count = 0;
    // Counts every occurrence of the name anywhere in the listing, not only the numbered entry
    // lines CountModules looks for.
    for (size_t at = listing.find(kBrowserModuleName); at != std::string::npos; at = listing.find(kBrowserModuleName, at + 1))
        ++count;
    return count;
}

// Homes for the superuser to register the module in: a user's, owned by him, and one of the
// superuser's own; and, beside them, a folder only the superuser may enter, holding a private
// file and an NSS database.
class PlantedHomes {
public:
    // HOME is read at construction as the home to go back to, so this must be built while HOME is
    // still the test's own.
    PlantedHomes()
        : m_base(std::string(std::getenv("HOME")) + "/planted"),
          m_previousHome(std::getenv("HOME"))
    {
        // The root-only folder is 0700 and the secret 0600, so only the superuser may reach
        // either. Created reports only whether certutil made the database.
        std::filesystem::create_directories(RootOnly());
        chmod(RootOnly().c_str(), 0700);
        testing_support::WriteTextFile(Secret(), "the superuser's secret\n");
        chmod(Secret().c_str(), 0600);
        std::filesystem::create_directories(RootDatabase());
        chmod(RootDatabase().c_str(), 0700);
        m_created = testing_support::RunCommand("certutil -N -d 'sql:" + RootDatabase() + "' --empty-password >/dev/null 2>&1") == 0;
        // Both homes start out as the superuser's with mode 0700; the user's becomes his only
        // through GiveUserHisHome.
        for (const std::string& home : {UserHome(), RootHome()}) {
            std::filesystem::create_directories(home);
            chmod(home.c_str(), 0700);
        }
    }
    ~PlantedHomes()
    {
        // HOME is restored first, so it never points into the folders about to be removed.
        RestoreHome();
        std::error_code ignored;
        std::filesystem::remove_all(m_base, ignored);
    }
    PlantedHomes(const PlantedHomes&) = delete;
    PlantedHomes& operator=(const PlantedHomes&) = delete;

    bool Created() const { return m_created; }
    // The test's own home again, after one of these.
    void RestoreHome() const { setenv("HOME", m_previousHome.c_str(), 1); }
    std::string RootOnly() const { return m_base + "/root-only"; }
    std::string Secret() const { return RootOnly() + "/secret"; }
    std::string RootDatabase() const { return RootOnly() + "/nssdb"; }
    std::string UserHome() const { return m_base + "/user"; }
    std::string RootHome() const { return m_base + "/root"; }

    // Everything below the user's home becomes his, links included.
    bool GiveUserHisHome() const
    {
        // -R walks the home without following links, and -h changes a link's own owner rather than
        // its target's. Links planted toward the superuser's files therefore leave those files
        // his.
        return testing_support::RunCommand("chown -R -h " + std::to_string(kUser) + ":" + std::to_string(kUser) + " '"
                                           + UserHome() + "'") == 0;
    }

private:
    std::string m_base;
    std::string m_previousHome;
    bool m_created = false;
};

// Makes a folder of this user's alone, with an NSS database in it.
void MakeDatabase(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0700);
    testing_support::RunCommand("certutil -N -d 'sql:" + folder + "' --empty-password >/dev/null 2>&1");
}

// Makes a profile that the stand-in browser opens, below the data folder: an NSS database, and
// a profiles.ini that names it as the profile of the browser's installation.
void MakeProfile(const std::string& data)
{
    MakeDatabase(data + "Profiles/a");
    testing_support::WriteTextFile(data + "profiles.ini", "[" + StubInstallGroup() + "]\nDefault=Profiles/a\n"
                                   "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/a\n");
}

// Planted by a user for the superuser, who registers the module with the user's home as his
// home or with his own: every such profile is refused with its reason, through either route,
// for installs and uninstalls; and the superuser's private file and database, the user's files
// and the superuser's own home are left as they were, nothing made in them, and modutil lists
// no module of ours in the database.
TEST(ModuleRegistration, AProfileThatIsNotTheUsersOwnIsRefusedAndNothingIsWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can act for other users here";
    namespace fs = std::filesystem;
    const std::string browser = StubBrowserPath();
    const std::string install = "[" + StubInstallGroup() + "]\nDefault=";
    // Names an absolute profile path both as the install group's default and as Profile0 with
    // IsRelative=0.
    const auto naming = [&install](const std::string& data, const std::string& profile) {
        testing_support::WriteTextFile(data + "profiles.ini",
                                       install + profile + "\n[Profile0]\nName=a\nIsRelative=0\nPath=" + profile + "\n");
    };
    using Plant = std::function<void(const PlantedHomes&, const std::string& data)>;
    // A profile made, and made makes at the place below the data folder instead of what was there.
    const auto replacing = [](const std::string& place, const std::function<void(const PlantedHomes&, const std::string&)>& made) {
        // The ordinary profile comes first, so the planted entry is the only thing out of place.
        // remove_all clears what MakeProfile left at that spot before made puts its link there.
        return Plant([place, made](const PlantedHomes& homes, const std::string& data) {
            MakeProfile(data);
            fs::remove_all(data + place);
            made(homes, data + place);
        });
    };
    // One case: userHome picks which home HOME points to, plant builds the case below that home's
    // data folder, and why is the reason both routes must report.
    const struct {
        const char* name;
        bool userHome;  // the user's home is the home; else the superuser's own
        Plant plant;
        RegistrationError why;
    } cases[] = {
        {"the user's pkcs11.txt a link to the superuser's private file", true,
         replacing("Profiles/a/pkcs11.txt",
                   [](const PlantedHomes& homes, const std::string& path) { fs::create_symlink(homes.Secret(), path); }),
         RegistrationError::ProfileOfAnotherUser},
        {"the user's profile folder a link to the superuser's NSS database", true,
         replacing("Profiles/a",
                   [](const PlantedHomes& homes, const std::string& path) {
                       // Profiles/a itself becomes a link to the superuser's database folder.
                       fs::create_directory_symlink(homes.RootDatabase(), path);
                   }),
         RegistrationError::ProfileOfAnotherUser},
        {"the user's profiles.ini naming the superuser's NSS database", true,
         [&naming](const PlantedHomes& homes, const std::string& data) { naming(data, homes.RootDatabase()); },
         RegistrationError::ProfileOfAnotherUser},
        {"the superuser's profiles.ini naming a profile folder of the user's", false,
         [](const PlantedHomes&, const std::string& data) {
             MakeProfile(data);
             // Only the profile folder below the superuser's own home is handed to the user.
             ASSERT_EQ(testing_support::RunCommand("chown -R " + std::to_string(kUser) + " '" + data + "Profiles/a'"), 0);
         },
         RegistrationError::ProfileOfAnotherUser},
        {"the superuser's profile in a folder of the user's, there a link to the superuser's database", false,
         [&naming](const PlantedHomes& homes, const std::string& data) {
             const std::string profile = homes.UserHome() + "/profile";
             // The superuser makes the link, and GiveUserHisHome then makes it the user's, because
             // of -h.
             fs::create_directory_symlink(homes.RootDatabase(), profile);
             ASSERT_TRUE(homes.GiveUserHisHome());
             naming(data, profile);
         },
         RegistrationError::ProfileLinkOfAnotherUser},
        {"the superuser's Firefox folder, a link to the user's, there a link to the superuser's private one", false,
         [](const PlantedHomes& homes, const std::string& data) {
             const std::string own = homes.RootOnly() + "/mozilla";
             MakeProfile(own + "/firefox/");
             fs::create_directory_symlink(own, homes.UserHome() + "/mozilla");
             ASSERT_TRUE(homes.GiveUserHisHome());
             // data is home/.mozilla/firefox/. The first parent_path drops the trailing slash and
             // the second gives home/.mozilla. That is replaced by a link to the user's mozilla
             // link, which leads into the root-only folder where MakeProfile made the profile.
             const fs::path mozilla = fs::path(data).parent_path().parent_path();
             fs::remove_all(mozilla);
             fs::create_directory_symlink(homes.UserHome() + "/mozilla", mozilla);
         },
         RegistrationError::ProfileLinkOfAnotherUser},
        {"the superuser's profile, on the way to it a link the user made to his own folder in a sticky folder "
         "everyone may write in", false,
         [&naming](const PlantedHomes& homes, const std::string& data) {
             const std::string users = homes.UserHome() + "/profiles";
             fs::create_directories(users);
             ASSERT_TRUE(homes.GiveUserHisHome());
             // The user's folder is handed over before the database is made, so users/a is the
             // superuser's inside a folder of the user's.
             MakeDatabase(users + "/a");
             const std::string shared = homes.RootHome() + "/shared";
             fs::create_directories(shared);
             // With mode 01777 everyone may write in shared, and the sticky bit keeps each entry
             // to its owner. lchown then makes the link "way" the user's, so the path shared/way/a
             // passes through his link.
             chmod(shared.c_str(), 01777);
             fs::create_directory_symlink(users, shared + "/way");
             ASSERT_EQ(lchown((shared + "/way").c_str(), kUser, kUser), 0);
             naming(data, shared + "/way/a");
         },
         RegistrationError::ProfileLinkOfAnotherUser},
        {"the superuser's profile folder that others may write in", false,
         [](const PlantedHomes&, const std::string& data) {
             MakeProfile(data);
             // The profile folder stays the superuser's but becomes writable by everyone.
             chmod((data + "Profiles/a").c_str(), 0777);
         },
         RegistrationError::ProfileOpenToOthers},
        {"the superuser's module list a second name of his private file", false,
         replacing("Profiles/a/pkcs11.txt",
                   [](const PlantedHomes& homes, const std::string& path) { fs::create_hard_link(homes.Secret(), path); }),
         RegistrationError::ModuleListNotPlain},
        {"the file NSS rewrites the superuser's module list through, a link to his private file", false,
         replacing("Profiles/a/pkcs11.txu",
                   [](const PlantedHomes& homes, const std::string& path) { fs::create_symlink(homes.Secret(), path); }),
         RegistrationError::ModuleListNotPlain},
    };
    // Each case gets fresh homes, removed when homes goes out of scope at the end of the pass, so
    // no case sees another's files.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const PlantedHomes homes;
        ASSERT_TRUE(homes.Created());
        const std::string home = test.userHome ? homes.UserHome() : homes.RootHome();
        const std::string data = home + "/.mozilla/firefox/";
        // The data folder exists before plant, since the plants write profiles.ini or a profile
        // into it.
        fs::create_directories(data);
        test.plant(homes, data);
        // The home is handed over only after planting, so every planted entry, links included,
        // becomes the user's.
        if (test.userHome) {
            ASSERT_TRUE(homes.GiveUserHisHome());
        }
        // Snapshots are taken while HOME is the test's own: Output writes its file into HOME, so a
        // snapshot taken with HOME in a planted home could see that file.
        const std::string rootOnly = Snapshot(homes.RootOnly());
        const std::string userHome = Snapshot(homes.UserHome());
        const std::string rootHome = Snapshot(homes.RootHome());

        setenv("HOME", home.c_str(), 1);
        // Both directions and both routes must fail with the case's reason. Brisquet's failure
        // text must equal what RegistrationFailureText builds for that reason.
        for (const bool installing : {true, false}) {
            RegistrationError why = RegistrationError::None;
            EXPECT_FALSE(installing ? InstallInFirefoxProfile(browser, &why) : UninstallFromFirefoxProfile(browser, &why));
            EXPECT_EQ(why, test.why) << RegistrationErrorText(why);
            std::string failure;
            EXPECT_FALSE(RunBrowserHelperProgram(kBrisquet, installing ? browser_protocol::kInstallCommand
                                                                       : browser_protocol::kUninstallCommand,
                                                 browser, kGenerousTimeoutMs, &failure));
            EXPECT_EQ(failure, RegistrationFailureText(installing, browser, test.why));
        }
        // HOME is back before the snapshots are taken again: each must match the one from before,
        // and the superuser's database must list no module of ours.
        homes.RestoreHome();
        EXPECT_EQ(Snapshot(homes.RootOnly()), rootOnly);
        EXPECT_EQ(Snapshot(homes.UserHome()), userHome);
        EXPECT_EQ(Snapshot(homes.RootHome()), rootHome);
        EXPECT_EQ(ModulesListed(homes.RootDatabase()), 0u);
    }
}

// The user himself registers the module in his own profile, which stays his.
TEST(ModuleRegistration, TheUserChangesHisOwnProfile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can act as another user here";
    const PlantedHomes homes;
    // The superuser makes the profile and then hands the whole home to the user, as in the planted
    // cases.
    const std::string data = homes.UserHome() + "/.mozilla/firefox/";
    MakeProfile(data);
    ASSERT_TRUE(homes.GiveUserHisHome());
    // Every user may run the stand-in browser.
    const std::string browser = StubBrowserPath();
    std::filesystem::permissions(browser, std::filesystem::perms::group_exec | std::filesystem::perms::others_exec
                                              | std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    const testing_support::PassageTo toProfile(data + "Profiles/a");
    const testing_support::PassageTo toBrowser(browser);
    // HOME points at the user's home for the runs below, until RestoreHome at the end.
    setenv("HOME", homes.UserHome().c_str(), 1);
    for (const bool installing : {true, false}) {
        // The child's status is the reason's number.
        const int why = testing_support::RunAsAccount(kUser, {kUser}, [&] {
            RegistrationError error = RegistrationError::None;
            installing ? InstallInFirefoxProfile(browser, &error) : UninstallFromFirefoxProfile(browser, &error);
            return static_cast<int>(error);
        });
        // Text is looked up only for statuses from 0 to 99, so any other status is shown bare
        // instead of being cast to a reason.
        EXPECT_EQ(why, 0) << (why >= 0 && why < 100 ? RegistrationErrorText(static_cast<RegistrationError>(why)) : "");
        // modutil, run by the superuser, lists one module after the install and none after the
        // uninstall.
        EXPECT_EQ(ModulesListed(data + "Profiles/a"), installing ? 1u : 0u);
        // stat prints the numeric owner of the module list, which must still be the user after
        // each change.
        EXPECT_EQ(Output("stat -c %u '" + data + "Profiles/a/pkcs11.txt'"), std::to_string(kUser) + "\n");
    }
    homes.RestoreHome();
}

TEST(ModuleRegistration, NoProfileIsAFailure)
{
    // No profile is made in this test, so with no default profile to find, both install and
    // uninstall must report failure.
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath()));
    EXPECT_FALSE(UninstallFromFirefoxProfile(StubBrowserPath()));
}

}  // namespace
