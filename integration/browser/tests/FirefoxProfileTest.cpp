#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "integration/browser/FirefoxInstallHash.h"
#include "integration/browser/FirefoxProfile.h"
#include "integration/browser/FirefoxProfileChoice.h"
#include "integration/browser/tests/FirefoxStartupCases.h"
#include "testing/IrregularFiles.h"
#include "testing/TempRoots.h"

namespace {

// An installation folder whose group name is known from the profiles.ini files of its users.
const std::string kInstallFolder = "/usr/lib/firefox";

std::string Utf16LeWithMark(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii)
        bytes += std::string{c, '\0'};
    return bytes;
}

struct ProfileCase {
    const char* name;
    std::string ini;
    bool found;
    const char* directory;
    bool belowDataFolder;
    // A profile folder (below the data folder) that this Firefox has opened: it holds the
    // compatibility.ini the browser leaves there.
    const char* opened = nullptr;
    // installs.ini beside profiles.ini.
    const char* installs = nullptr;
};

// The profiles.ini of a person or a tool, read from the disk as Firefox reads it: the forms of
// paths, the files' encodings and the installation's groups.
TEST(FirefoxProfile, ProfilesIniRulesChooseTheProfileFirefoxOpens)
{
    const ProfileCase cases[] = {
        {"relative default", "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/abc.default\nDefault=1\n", true,
         "Profiles/abc.default", true, "Profiles/abc.default"},
        {"absolute profile of our group",
         "[Install4F96D1932A9F858E]\nDefault=/srv/profiles/x\n[Profile0]\nName=x\nIsRelative=0\nPath=/srv/profiles/x\n",
         true, "/srv/profiles/x", false},
        {"IsRelative other than 1 takes the path as absolute",
         "[Install4F96D1932A9F858E]\nDefault=p3\n[Profile0]\nName=p\nIsRelative=10\nPath=p3\n", false, "", false},
        {"Default=true marks nothing",
         "[Profile0]\nName=a\nIsRelative=1\nPath=p0\nDefault=true\n[Profile1]\nName=b\nIsRelative=1\nPath=p1\n", false, "",
         false, "p0"},
        {"small p group is no profile", "[profile0]\nName=a\nIsRelative=1\nPath=p0\nDefault=1\n", false, "", false, "p0"},
        {"groups beyond a gap are not read: the only profile is taken",
         "[Profile0]\nName=a\nIsRelative=1\nPath=p0\n[Profile2]\nName=c\nIsRelative=1\nPath=p2\nDefault=1\n", true, "p0",
         true, "p0"},
        {"install default wins",
         "[Profile0]\nName=o\nIsRelative=1\nPath=Profiles/old\nDefault=1\n[Profile1]\nName=n\nIsRelative=1\nPath=Profiles/new\n"
         "[Install4F96D1932A9F858E]\nDefault=Profiles/new\nLocked=1\n",
         true, "Profiles/new", true, "Profiles/old"},
        {"install default that no group lists", "[Install4F96D1932A9F858E]\nDefault=/home/u/ff\n[Profile0]\nName=a\nIsRelative=1\nPath=p0\n",
         false, "", false, "p0"},
        {"home folder in an absolute path",
         "[Install4F96D1932A9F858E]\nDefault=HOME/ff\n[Profile0]\nName=ff\nIsRelative=0\nPath=~/ff\n", true, "HOME/ff", false},
        {"climbing out of the data folder",
         "[Install4F96D1932A9F858E]\nDefault=HOME/config/mozilla/ff\n[Profile0]\nName=ff\nIsRelative=1\nPath=../ff\n", true,
         "HOME/config/mozilla/ff", false},
        {"another installation's default is not ours",
         "[Install3B6073811A6ABF12]\nDefault=Profiles/esr\n[Profile0]\nName=esr\nIsRelative=1\nPath=Profiles/esr\n"
         "[Profile1]\nName=ours\nIsRelative=1\nPath=Profiles/ours\nDefault=1\n",
         true, "Profiles/ours", true, "Profiles/ours"},
        {"our group without a default", "[Install4F96D1932A9F858E]\nLocked=1\n[Profile0]\nName=a\nIsRelative=1\nPath=p0\n",
         true, "p0", true, "p0"},
        {"byte-order mark before the first group",
         "\xEF\xBB\xBF[Profile0]\nName=a\nIsRelative=1\nPath=p0\nDefault=1\n", true, "p0", true, "p0"},
        {"empty path refused", "[Profile0]\nName=a\nIsRelative=1\nPath=\nDefault=1\n", false, "", false, ""},
        {"blanks are a folder's name", "[Profile0]\nName=a\nIsRelative=1\nPath=  \nDefault=1\n", true, "  ", true, "  "},
        {"UTF-8 and blanks kept", "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/pr\xc3\xb6 file\nDefault=1\n", true,
         "Profiles/pr\xc3\xb6 file", true, "Profiles/pr\xc3\xb6 file"},
        {"empty file", "", false, "", false},
        {"installs.ini names ours where profiles.ini has no installation group",
         "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/other.default\nDefault=1\n[Profile1]\nName=b\nIsRelative=1\n"
         "Path=Profiles/ours\n",
         true, "Profiles/ours", true, "Profiles/other.default", "[4F96D1932A9F858E]\nDefault=Profiles/ours\nLocked=1\n"},
        {"installs.ini group names tell letter cases apart",
         "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/other.default\nDefault=1\n[Profile1]\nName=b\nIsRelative=0\n"
         "Path=/srv/ours\n",
         true, "Profiles/other.default", true, "Profiles/other.default", "[4f96d1932a9f858e]\nDefault=/srv/ours\n"},
        {"installs.ini that cannot be read does not matter beside a Version line",
         "[General]\nVersion=2\n[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/a\n", true, "Profiles/a", true, "Profiles/a",
         "\xFE\xFF"},
        {"installs.ini of another installation: a fallback never opened is not ours",
         "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/old\nDefault=1\n", false, "", false, nullptr,
         "[3B6073811A6ABF12]\nDefault=Profiles/esr\n"},
        {"profiles.ini in UTF-16 with its mark, as Firefox reads it",
         Utf16LeWithMark("[Profile0]\nName=a\nIsRelative=1\nPath=p\n"), true, "p", true, "p"},
    };
    const std::string home = std::getenv("HOME");
    const auto withHome = [&home](std::string text) {
        for (size_t at = text.find("HOME"); at != std::string::npos; at = text.find("HOME", at + home.size()))
            text.replace(at, 4, home);
        return text;
    };
    for (const ProfileCase& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", withHome(test.ini)));
        if (test.installs) {
            ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "installs.ini", test.installs));
        }
        if (test.opened) {
            ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + test.opened + "/compatibility.ini",
                                                       CompatibilityIni(kInstallFolder)));
        }
        std::string directory;
        RegistrationError why = RegistrationError::None;
        EXPECT_EQ(FindFirefoxProfile(kInstallFolder, directory, &why), test.found) << RegistrationErrorText(why);
        if (test.found) {
            EXPECT_EQ(directory, (test.belowDataFolder ? FirefoxDataFolder() : std::string()) + withHome(test.directory));
        }
        std::filesystem::remove_all(FirefoxDataFolder());
    }
}

// The browser's startup rule over files given as text: every shape of the shared table.
TEST(FirefoxProfileChoice, OpensTheProfileTheBrowserOpens)
{
    const FirefoxPlaces places{"/home/u", "/home/u/.mozilla/firefox/", "/usr/lib/firefox-esr"};
    const std::string hash = FirefoxInstallHash(places.installFolder);
    for (const FirefoxStartupCase& test : FirefoxStartupCases(hash)) {
        SCOPED_TRACE(test.name);
        std::map<std::string, std::string> files;
        if (test.profilesIni)
            files[places.dataFolder + "profiles.ini"] = ExpandStartupText(*test.profilesIni, hash, places.dataFolder);
        if (test.installsIni)
            files[places.dataFolder + "installs.ini"] = ExpandStartupText(*test.installsIni, hash, places.dataFolder);
        for (const auto& [profile, program] : test.opened)
            files[places.dataFolder + profile + "/compatibility.ini"] =
                CompatibilityIni(program == "@OWN@" ? places.installFolder : program);
        std::vector<std::string> asked;
        const FirefoxProfileChoice choice = ChooseFirefoxProfile(places, [&](const std::string& path) {
            asked.push_back(path);
            FirefoxFile file;
            if (const auto found = files.find(path); found != files.end()) {
                file.status = IniFileStatus::Read;
                file.text = found->second;
            }
            return file;
        });
        EXPECT_EQ(choice.why, test.why) << RegistrationErrorText(choice.why);
        EXPECT_EQ(choice.directory, test.profile ? places.dataFolder + test.profile : std::string());
        // Only the files of the rule are read.
        for (const std::string& path : asked)
            EXPECT_TRUE(path == places.dataFolder + "profiles.ini" || path == places.dataFolder + "installs.ini"
                        || (path.size() > 18 && path.compare(path.size() - 18, 18, "/compatibility.ini") == 0))
                << path;
    }
}

// Files the browser cannot be followed in are refused with their reason; an installs.ini the
// browser cannot read it starts without.
TEST(FirefoxProfileChoice, FilesThatCannotBeReadAsTheBrowserReadsThemAreTheReason)
{
    const FirefoxPlaces places{"/home/u", "/home/u/.mozilla/firefox/", "/usr/lib/firefox-esr"};
    const std::string profiles = "[Profile0]\nName=a\nIsRelative=1\nPath=a\nDefault=1\n";
    const struct {
        const char* name;
        const char* file;
        IniFileStatus status;
        RegistrationError why;
    } cases[] = {
        {"profiles.ini unreadable", "profiles.ini", IniFileStatus::Unreadable, RegistrationError::ProfilesIniUnreadable},
        {"profiles.ini encoding", "profiles.ini", IniFileStatus::UnknownEncoding, RegistrationError::ProfilesIniEncoding},
        {"profiles.ini too large", "profiles.ini", IniFileStatus::TooLarge, RegistrationError::ProfilesIniTooLarge},
        {"installs.ini not regular", "installs.ini", IniFileStatus::NotRegular, RegistrationError::InstallsIniNotRegular},
        {"installs.ini encoding", "installs.ini", IniFileStatus::UnknownEncoding, RegistrationError::InstallsIniEncoding},
        {"installs.ini unreadable", "installs.ini", IniFileStatus::Unreadable, RegistrationError::None},
        {"compatibility.ini not regular", "a/compatibility.ini", IniFileStatus::NotRegular,
         RegistrationError::CompatibilityIniUnreadable},
        {"compatibility.ini unreadable", "a/compatibility.ini", IniFileStatus::Unreadable,
         RegistrationError::CompatibilityIniUnreadable},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const FirefoxProfileChoice choice = ChooseFirefoxProfile(places, [&](const std::string& path) {
            FirefoxFile file;
            if (path == places.dataFolder + test.file) {
                file.status = test.status;
            } else if (path == places.dataFolder + "profiles.ini") {
                file.status = IniFileStatus::Read;
                file.text = profiles;
            } else if (path == places.dataFolder + "a/compatibility.ini") {
                file.status = IniFileStatus::Read;
                file.text = CompatibilityIni(places.installFolder);
            }
            return file;
        });
        EXPECT_EQ(choice.why, test.why) << RegistrationErrorText(choice.why);
    }
}

TEST(FirefoxProfile, MissingFirefoxFolderIsNotCreated)
{
    std::string directory;
    EXPECT_FALSE(FindFirefoxProfile(kInstallFolder, directory));
    EXPECT_FALSE(std::filesystem::exists(FirefoxDataFolder()));
}

TEST(FirefoxProfile, DataFolderIsTheOlderFolderWhereItExistsElseBelowTheConfigurationHome)
{
    const std::string home = std::getenv("HOME");
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_EQ(FirefoxDataFolder(), config + "/mozilla/firefox/");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(FirefoxDataFolder(), home + "/.config/mozilla/firefox/");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ASSERT_TRUE(std::filesystem::create_directories(home + "/.mozilla/firefox"));
    EXPECT_EQ(FirefoxDataFolder(), home + "/.mozilla/firefox/");
    std::filesystem::remove_all(home + "/.mozilla");
}

TEST(FirefoxProfile, InstallHashIsTheOneFirefoxNamesItsGroupWith)
{
    // Group names as Firefox wrote them for these folders; the lengths take every branch of
    // the hash (up to 32, up to 64 and over 64 bytes of UTF-16).
    const struct {
        const char* folder;
        const char* hash;
    } cases[] = {
        {"/usr/lib/firefox", "4F96D1932A9F858E"},
        {"/app/lib/firefox", "CF146F38BCAB2D21"},
        {"/usr/lib64/firefox", "11457493C5A56847"},
        {"/usr/lib/firefox-esr", "3B6073811A6ABF12"},
        {"C:\\Program Files\\Mozilla Firefox", "308046B0AF4A39CB"},
        {"C:/Program Files/Mozilla Firefox", "9D561FCD08DC6D55"},
        {"/usr/lib/firefox-developer-edition", "46F492E0ACFF84D4"},
        {"/opt/firefox-nightly", "6BA5C87ECB35E12F"},
        {"/Applications/Firefox Nightly.app/Contents/MacOS", "31210A081F86E80E"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(FirefoxInstallHash(test.folder), test.hash) << test.folder;
}

TEST(FirefoxProfile, ProfilesIniThatIsNoFileToReadIsNoProfile)
{
    const std::string ini = FirefoxDataFolder() + "profiles.ini";
    std::filesystem::create_directories(FirefoxDataFolder());
    for (const auto& test : testing_support::IrregularFiles(ini)) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(ini);
        ASSERT_TRUE(test.make());
        std::string directory;
        EXPECT_FALSE(FindFirefoxProfile(kInstallFolder, directory));
    }
    std::filesystem::remove_all(FirefoxDataFolder());
}

TEST(FirefoxProfile, TwentyThousandGroupsAreRead)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "[Profile" + std::to_string(i) + "]\nName=p" + std::to_string(i) + "\nIsRelative=1\nPath=p"
            + std::to_string(i) + "\n\n";
    text += "[Install4F96D1932A9F858E]\nDefault=p19999\n";
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", text));
    std::string directory;
    ASSERT_TRUE(FindFirefoxProfile(kInstallFolder, directory));
    EXPECT_EQ(directory, FirefoxDataFolder() + "p19999");
    std::filesystem::remove_all(FirefoxDataFolder());
}

}  // namespace
