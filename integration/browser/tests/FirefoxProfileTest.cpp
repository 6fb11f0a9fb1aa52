#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "integration/browser/FirefoxInstallHash.h"
#include "integration/browser/FirefoxProfile.h"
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
    // A profile folder (below the data folder) that a browser has opened: it holds a database.
    const char* opened = nullptr;
    // installs.ini beside profiles.ini.
    const char* installs = nullptr;
};

TEST(FirefoxProfile, ProfilesIniRulesChooseTheProfileFirefoxOpens)
{
    const ProfileCase cases[] = {
        {"relative default", "[Profile1]\nName=a\nIsRelative=1\nPath=Profiles/abc.default\nDefault=1\n", true,
         "Profiles/abc.default", true},
        {"absolute default", "[Profile0]\nIsRelative=0\nPath=/srv/profiles/x\nDefault=1\n", true, "/srv/profiles/x", false},
        {"first character decides", "[Profile3]\nIsRelative=10\nPath=p3\nDefault=1x\n", true, "p3", true},
        {"true is not set", "[Profile3]\nIsRelative=1\nPath=p3\nDefault=true\n[Profile0]\nIsRelative=1\nPath=p0\n",
         true, "p0", true},
        {"default without IsRelative fails", "[Profile1]\nPath=p1\nDefault=1\n[Profile0]\nIsRelative=1\nPath=p0\n",
         false, "", false},
        {"small p group ignored", "[profile1]\nIsRelative=1\nPath=p1\nDefault=1\n[Profile0]\nIsRelative=1\nPath=p0\n",
         true, "p0", true},
        {"any name after Profile", "[ProfileX]\nIsRelative=1\nPath=px\nDefault=1\n", true, "px", true},
        {"no default uses Profile0", "[Profile1]\nIsRelative=1\nPath=p1\n[Profile0]\nIsRelative=1\nPath=p0\n", true,
         "p0", true},
        {"no default and no Profile0", "[Profile1]\nIsRelative=1\nPath=p1\n", false, "", false},
        {"Profile0 needs IsRelative", "[Profile0]\nPath=p0\n", false, "", false},
        {"install default wins",
         "[Profile0]\nIsRelative=1\nPath=Profiles/old\nDefault=1\n[Profile1]\nIsRelative=1\nPath=Profiles/new\n"
         "[Install4F96D1932A9F858E]\nDefault=Profiles/new\nLocked=1\n",
         true, "Profiles/new", true},
        {"install default absolute", "[Install4F96D1932A9F858E]\nDefault=/home/u/ff\n[Profile0]\nIsRelative=1\nPath=p0\n",
         true, "/home/u/ff", false},
        {"install default takes IsRelative from its profile",
         "[Install4F96D1932A9F858E]\nDefault=rel\n[Profile0]\nIsRelative=0\nPath=rel\n", true, "rel", false},
        {"another installation's default is not ours",
         "[Install3B6073811A6ABF12]\nDefault=Profiles/esr\n[Profile0]\nIsRelative=1\nPath=Profiles/esr\n"
         "[Profile1]\nIsRelative=1\nPath=Profiles/ours\nDefault=1\n",
         true, "Profiles/ours", true, "Profiles/ours"},
        {"our group without a default", "[Install4F96D1932A9F858E]\nLocked=1\n[Profile0]\nIsRelative=1\nPath=p0\n",
         true, "p0", true, "p0"},
        {"fallback that another installation holds is not ours",
         "[Install3B6073811A6ABF12]\nDefault=Profiles/esr\n[Profile0]\nIsRelative=1\nPath=Profiles/esr\nDefault=1\n",
         false, "", false, "Profiles/esr"},
        {"fallback that no browser opened is not ours beside installation groups",
         "[Install3B6073811A6ABF12]\nDefault=Profiles/esr\n[Profile0]\nIsRelative=1\nPath=Profiles/esr\n"
         "[Profile1]\nIsRelative=1\nPath=Profiles/old.default\nDefault=1\n",
         false, "", false, "Profiles/esr"},
        {"fallback without installation groups needs no database", "[Profile0]\nIsRelative=1\nPath=Profiles/new\n",
         true, "Profiles/new", true},
        {"byte-order mark before the first group", "\xEF\xBB\xBF[Profile0]\nIsRelative=1\nPath=p0\nDefault=1\n", true,
         "p0", true},
        {"empty path refused", "[Profile0]\nIsRelative=1\nPath=\nDefault=1\n", false, "", false},
        {"blank default path refused", "[Profile1]\nIsRelative=1\nPath=  \nDefault=1\n[Profile0]\nIsRelative=1\nPath=p0\n",
         false, "", false},
        {"blank Profile0 path refused", "[Profile0]\nIsRelative=1\nPath=  \n", false, "", false},
        {"UTF-8 and blanks kept", "[Profile0]\nIsRelative=1\nPath=Profiles/pr\xc3\xb6 file\nDefault=1\n", true,
         "Profiles/pr\xc3\xb6 file", true},
        {"empty file", "", false, "", false},
        {"installs.ini names ours where profiles.ini has no installation group",
         "[Profile0]\nIsRelative=1\nPath=Profiles/other.default\nDefault=1\n[Profile1]\nIsRelative=1\nPath=Profiles/ours\n",
         true, "Profiles/ours", true, "Profiles/other.default", "[4F96D1932A9F858E]\nDefault=Profiles/ours\nLocked=1\n"},
        {"installs.ini group names are the hash in any case",
         "[Profile0]\nIsRelative=1\nPath=Profiles/other.default\nDefault=1\n[Profile1]\nIsRelative=0\nPath=/srv/ours\n",
         true, "/srv/ours", false, nullptr, "[4f96d1932a9f858e]\nDefault=/srv/ours\n"},
        {"installs.ini ignored beside a Version line",
         "[General]\nVersion=2\n[Install4F96D1932A9F858E]\nDefault=Profiles/a\n[Profile0]\nIsRelative=1\nPath=Profiles/a\n",
         true, "Profiles/a", true, nullptr, "[4F96D1932A9F858E]\nDefault=Profiles/b\n"},
        {"without a Version line installs.ini's default wins over profiles.ini's group",
         "[Install4F96D1932A9F858E]\nDefault=Profiles/a\n[Profile0]\nIsRelative=1\nPath=Profiles/a\n", true,
         "Profiles/b", true, nullptr, "[4F96D1932A9F858E]\nDefault=Profiles/b\n"},
        {"without a Version line profiles.ini's group stands where installs.ini's has no default",
         "[Install4F96D1932A9F858E]\nDefault=Profiles/a\n[Profile0]\nIsRelative=1\nPath=Profiles/a\n", true,
         "Profiles/a", true, nullptr, "[4F96D1932A9F858E]\nLocked=1\n"},
        {"installs.ini that cannot be read does not matter beside a Version line",
         "[General]\nVersion=2\n[Profile0]\nIsRelative=1\nPath=Profiles/a\n", true, "Profiles/a", true, "Profiles/a",
         "\xFE\xFF"},
        {"a Version line alone: a fallback never opened is not ours",
         "[General]\nVersion=2\n[Profile0]\nIsRelative=1\nPath=Profiles/old\nDefault=1\n", false, "", false},
        {"a Version line alone: a fallback a browser opened is taken",
         "[General]\nVersion=2\n[Profile0]\nIsRelative=1\nPath=Profiles/old\nDefault=1\n", true, "Profiles/old",
         true, "Profiles/old"},
        {"installs.ini of another installation claims the fallback",
         "[Profile0]\nIsRelative=1\nPath=Profiles/esr\nDefault=1\n", false, "", false, "Profiles/esr",
         "[3B6073811A6ABF12]\nDefault=Profiles/esr\n"},
        {"installs.ini of another installation: a fallback never opened is not ours",
         "[Profile0]\nIsRelative=1\nPath=Profiles/old\nDefault=1\n", false, "", false, nullptr,
         "[3B6073811A6ABF12]\nDefault=Profiles/esr\n"},
        {"profiles.ini in UTF-16 with its mark, as Firefox reads it",
         Utf16LeWithMark("[Profile0]\nIsRelative=1\nPath=p\n"), true, "p", true},
    };
    for (const ProfileCase& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", test.ini));
        if (test.installs) {
            ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "installs.ini", test.installs));
        }
        if (test.opened) {
            ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + test.opened + "/cert9.db", ""));
        }
        std::string directory;
        EXPECT_EQ(FindFirefoxProfile(kInstallFolder, directory), test.found);
        if (test.found) {
            EXPECT_EQ(directory, (test.belowDataFolder ? FirefoxDataFolder() : std::string()) + test.directory);
        }
        std::filesystem::remove_all(FirefoxDataFolder());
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
