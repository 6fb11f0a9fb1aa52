/*
 * Tests how the profile Firefox would open is chosen, and where its data folder lies.
 * FindFirefoxProfile reads profiles.ini, installs.ini and the compatibility.ini of profiles from
 * the disk below FirefoxDataFolder(), and gives the chosen folder or a RegistrationError.
 * ChooseFirefoxProfile applies the startup rule to files handed to it by a FirefoxFileReader,
 * which FilesReader builds from a map of texts. FirefoxInstallHash names an installation's group.
 * Each disk test writes its files, calls the lookup, and removes the data folder before the next
 * case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "integration/browser/BrowserIni.h"
#include "integration/browser/FirefoxInstallHash.h"
#include "integration/browser/FirefoxProfile.h"
#include "integration/browser/FirefoxProfileChoice.h"
#include "integration/browser/tests/FirefoxStartupCases.h"
#include "testing/IrregularFiles.h"
#include "testing/TempRoots.h"

namespace {

// An installation folder whose group name is known from the profiles.ini files of its users.
const std::string kInstallFolder = "/usr/lib/firefox";

// One disk case: the profiles.ini text, whether a profile is found, and its expected folder.
// belowDataFolder says whether that folder is expected with the data folder in front of it; opened
// and installs are written only when set.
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
    // Install4F96D1932A9F858E is this installation's group, as the hash test shows for
    // /usr/lib/firefox, and Install3B6073811A6ABF12 is the one for /usr/lib/firefox-esr. Our
    // group's Default beats Default=1, but a profile group must list that path. Without our group
    // the Default=1 profile, or the only one, is taken. Every case that takes it writes its
    // compatibility.ini through opened, and the one with neither fails.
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
        {"the home folder behind ~/ is not known while the browser chooses",
         "[Install4F96D1932A9F858E]\nDefault=HOME/ff\n[Profile0]\nName=ff\nIsRelative=0\nPath=~/ff\n", false, "", false},
        {"~name/ is the folder of that name in /home",
         "[Install4F96D1932A9F858E]\nDefault=/home/kestrova-nobody/ff\n[Profile0]\nName=ff\nIsRelative=0\n"
         "Path=~kestrova-nobody/ff/\n",
         true, "/home/kestrova-nobody/ff", false},
        {"bytes of a relative path that are no UTF-8 each become U+FFFD, a sequence cut short one",
         "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/caf\xE9\xE2\x82/x\xFF\nDefault=1\n", true,
         "Profiles/caf\xEF\xBF\xBD\xEF\xBF\xBD/x\xEF\xBF\xBD", true, "Profiles/caf\xEF\xBF\xBD\xEF\xBF\xBD/x\xEF\xBF\xBD"},
        {"bytes of an absolute path are kept", "[Install4F96D1932A9F858E]\nDefault=/srv/caf\xE9\n[Profile0]\nName=a\n"
                                              "IsRelative=0\nPath=/srv/caf\xE9\n",
         true, "/srv/caf\xE9", false},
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
    // The home folder of the run; "HOME" in case texts stands for it.
    const std::string home = std::getenv("HOME");
    // Replaces every "HOME", searching on from past the inserted text so a home path that itself
    // holds "HOME" is not replaced again. For a home of /tmp/h, "HOME/ff" becomes "/tmp/h/ff".
    const auto withHome = [&home](std::string text) {
        for (size_t at = text.find("HOME"); at != std::string::npos; at = text.find("HOME", at + home.size()))
            text.replace(at, 4, home);
        return text;
    };
    for (const ProfileCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The files are rewritten for each case and the data folder is removed at its end, so no
        // case sees another case's installs.ini or compatibility.ini.
        ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", withHome(test.ini)));
        if (test.installs) {
            ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "installs.ini", test.installs));
        }
        if (test.opened) {
            // Naming kInstallFolder marks the profile as opened by this installation, which a
            // chosen fallback profile needs.
            ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + test.opened + "/compatibility.ini",
                                                       CompatibilityIni(kInstallFolder)));
        }
        std::string directory;
        RegistrationError why = RegistrationError::None;
        // The reason is printed when the result differs, to show which rule refused.
        EXPECT_EQ(FindFirefoxProfile(kInstallFolder, directory, &why), test.found) << RegistrationErrorText(why);
        if (test.found) {
            // Relative paths are joined to the data folder. The expected texts show that bytes of
            // a relative path that are not UTF-8 become U+FFFD, while an absolute path keeps them,
            // and that ~name/ becomes a folder in /home.
            EXPECT_EQ(directory, (test.belowDataFolder ? FirefoxDataFolder() : std::string()) + withHome(test.directory));
        }
        std::filesystem::remove_all(FirefoxDataFolder());
    }
}

// The places of a user "u" with Firefox's package installed.
const FirefoxPlaces kPlaces{"/home/u/.mozilla/firefox/", "/usr/lib/firefox-esr"};

// A reader of the files given by path, as the browser reads their bytes.
FirefoxFileReader FilesReader(const std::map<std::string, std::string>& files, std::vector<std::string>* asked = nullptr)
{
    // Captures the map by reference, so the map must outlive every call. The keys asked for are
    // ignored and the whole converted text is returned, while a path not in the map gives a
    // default FirefoxFile.
    return [&files, asked](const std::string& path, const BrowserIniKeys&) {
        if (asked)
            asked->push_back(path);
        FirefoxFile file;
        if (const auto found = files.find(path); found != files.end()) {
            file.status = FirefoxFileStatus::Read;
            // The map holds raw file bytes; BrowserIniText turns them into the text the browser
            // reads, marks and UTF-16 included.
            file.text = BrowserIniText(found->second);
        }
        return file;
    };
}

// The browser's startup rule over files given as text: every shape of the shared table.
TEST(FirefoxProfileChoice, OpensTheProfileTheBrowserOpens)
{
    // The table's texts are filled in by ExpandStartupText from this hash and the data folder, so
    // one table serves any installation folder.
    const std::string hash = FirefoxInstallHash(kPlaces.installFolder);
    const std::string& data = kPlaces.dataFolder;
    for (const FirefoxStartupCase& test : FirefoxStartupCases(hash)) {
        SCOPED_TRACE(test.name);
        std::map<std::string, std::string> files;
        if (test.profilesIni)
            files[data + "profiles.ini"] = ExpandStartupText(*test.profilesIni, hash, data);
        if (test.installsIni)
            files[data + "installs.ini"] = ExpandStartupText(*test.installsIni, hash, data);
        // Each opened pair writes a compatibility.ini naming the program that opened the profile,
        // where "@OWN@" means this installation. The map is keyed by exact strings, so the path is
        // normalized lexically before it becomes a key.
        for (const auto& [profile, program] : test.opened) {
            const std::string compatibility = data + profile + "/compatibility.ini";
            files[std::filesystem::path(compatibility).lexically_normal().string()] =
                CompatibilityIni(program == "@OWN@" ? kPlaces.installFolder : program);
        }
        FirefoxEnvironment environment;
        for (const auto& [name, value] : test.environment)
            environment[name] = ExpandStartupText(value, hash, data);
        std::vector<std::string> asked;
        // The chooser gets the environment and reader, never the disk, so the map and the
        // variables are all it can see.
        const FirefoxProfileChoice choice = ChooseFirefoxProfile(kPlaces, environment, FilesReader(files, &asked));
        EXPECT_EQ(choice.why, test.why) << RegistrationErrorText(choice.why);
        // An empty expected profile means no folder. The check that follows accepts profiles.ini,
        // installs.ini, or a path ending in "/compatibility.ini", whose 18 characters the compare
        // counts.
        EXPECT_EQ(choice.directory, test.profile ? data + test.profile : std::string());
        // Only the files of the rule are read.
        for (const std::string& path : asked)
            EXPECT_TRUE(path == data + "profiles.ini" || path == data + "installs.ini"
                        || (path.size() > 18 && path.compare(path.size() - 18, 18, "/compatibility.ini") == 0))
                << path;
    }
}

// Files the browser cannot be followed in are refused with their reason; an installs.ini the
// browser cannot read it starts without.
TEST(FirefoxProfileChoice, FilesThatCannotBeReadAsTheBrowserReadsThemAreTheReason)
{
    // The one profile, "a", is marked Default=1; each case changes the status of one file while
    // the others read normally.
    const std::string profiles = "[Profile0]\nName=a\nIsRelative=1\nPath=a\nDefault=1\n";
    const struct {
        const char* name;
        const char* file;
        FirefoxFileStatus status;
        // An installs.ini that cannot be read leaves the choice to profiles.ini and why stays
        // None, while one that is not regular or too large is refused. A compatibility.ini that is
        // either of the two is reported as unreadable.
        RegistrationError why;
    } cases[] = {
        {"profiles.ini unreadable", "profiles.ini", FirefoxFileStatus::Unreadable, RegistrationError::ProfilesIniUnreadable},
        {"profiles.ini not regular", "profiles.ini", FirefoxFileStatus::NotRegular, RegistrationError::ProfilesIniNotRegular},
        {"profiles.ini too large", "profiles.ini", FirefoxFileStatus::TooLarge, RegistrationError::ProfilesIniTooLarge},
        {"installs.ini not regular", "installs.ini", FirefoxFileStatus::NotRegular, RegistrationError::InstallsIniNotRegular},
        {"installs.ini too large", "installs.ini", FirefoxFileStatus::TooLarge, RegistrationError::InstallsIniTooLarge},
        {"installs.ini unreadable", "installs.ini", FirefoxFileStatus::Unreadable, RegistrationError::None},
        {"compatibility.ini not regular", "a/compatibility.ini", FirefoxFileStatus::NotRegular,
         RegistrationError::CompatibilityIniUnreadable},
        {"compatibility.ini unreadable", "a/compatibility.ini", FirefoxFileStatus::Unreadable,
         RegistrationError::CompatibilityIniUnreadable},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The case's own file is checked first, so its status wins even for profiles.ini or
        // a/compatibility.ini, which otherwise read normally.
        const FirefoxProfileChoice choice = ChooseFirefoxProfile(kPlaces, {}, [&](const std::string& path, const BrowserIniKeys&) {
            FirefoxFile file;
            if (path == kPlaces.dataFolder + test.file) {
                file.status = test.status;
            } else if (path == kPlaces.dataFolder + "profiles.ini") {
                file.status = FirefoxFileStatus::Read;
                file.text = profiles;
            } else if (path == kPlaces.dataFolder + "a/compatibility.ini") {
                file.status = FirefoxFileStatus::Read;
                file.text = CompatibilityIni(kPlaces.installFolder);
            }
            return file;
        });
        EXPECT_EQ(choice.why, test.why) << RegistrationErrorText(choice.why);
    }
}

TEST(FirefoxProfile, MissingFirefoxFolderIsNotCreated)
{
    std::string directory;
    // The reason argument can be left out. The call must fail without making the data folder as it
    // looks.
    EXPECT_FALSE(FindFirefoxProfile(kInstallFolder, directory));
    EXPECT_FALSE(std::filesystem::exists(FirefoxDataFolder()));
}

// Where the browser keeps profiles.ini, by the variables of its environment and the folders
// of the home folder ("HOME" in the table).
TEST(FirefoxProfile, DataFolderIsWhereTheBrowserLooksForIt)
{
    // The home lies one level down, so it can be made and removed whole for each case.
    const std::string home = std::string(std::getenv("HOME")) + "/user";
    // Replaces only the first "HOME", which is all any value here holds; the name "HOME" in each
    // pair is not touched.
    const auto withHome = [&home](std::string text) {
        const size_t at = text.find("HOME");
        return at == std::string::npos ? text : text.replace(at, 4, home);
    };
    // The cases set an order. An absolute MOZ_APP_DATA wins, with the slashes at its end folded
    // into one. Next come an existing ~/.mozilla/firefox, even a file, or a MOZ_LEGACY_HOME
    // starting with 1. Then mozilla/firefox/ below an absolute XDG_CONFIG_HOME, and otherwise
    // ~/.config/mozilla/firefox/. A missing or non-absolute HOME gives an empty folder.
    const struct {
        const char* name;
        FirefoxEnvironment environment;
        const char* made;  // a folder below the home folder, or a file where it ends in '*'
        const char* folder;
    } cases[] = {
        {"below the configuration home", {{"HOME", "HOME"}, {"XDG_CONFIG_HOME", "HOME/cfg"}}, nullptr,
         "HOME/cfg/mozilla/firefox/"},
        {"without XDG_CONFIG_HOME below ~/.config", {{"HOME", "HOME"}}, nullptr, "HOME/.config/mozilla/firefox/"},
        {"an empty XDG_CONFIG_HOME", {{"HOME", "HOME"}, {"XDG_CONFIG_HOME", ""}}, nullptr,
         "HOME/.config/mozilla/firefox/"},
        {"a relative XDG_CONFIG_HOME", {{"HOME", "HOME"}, {"XDG_CONFIG_HOME", "cfg"}}, nullptr,
         "HOME/.config/mozilla/firefox/"},
        {"XDG_CONFIG_HOME beginning with ~/", {{"HOME", "HOME"}, {"XDG_CONFIG_HOME", "~/cfg"}}, nullptr,
         "HOME/.config/mozilla/firefox/"},
        {"the folder of older releases", {{"HOME", "HOME"}, {"XDG_CONFIG_HOME", "HOME/cfg"}}, ".mozilla/firefox",
         "HOME/.mozilla/firefox/"},
        {"~/.mozilla of another program", {{"HOME", "HOME"}, {"XDG_CONFIG_HOME", "HOME/cfg"}},
         ".mozilla/native-messaging-hosts", "HOME/cfg/mozilla/firefox/"},
        {"~/.mozilla/firefox that is a file", {{"HOME", "HOME"}}, ".mozilla/firefox*", "HOME/.mozilla/firefox/"},
        {"MOZ_LEGACY_HOME=1", {{"HOME", "HOME"}, {"MOZ_LEGACY_HOME", "1"}}, nullptr, "HOME/.mozilla/firefox/"},
        {"MOZ_LEGACY_HOME beginning with 1", {{"HOME", "HOME"}, {"MOZ_LEGACY_HOME", "1x"}}, nullptr,
         "HOME/.mozilla/firefox/"},
        {"MOZ_LEGACY_HOME=0", {{"HOME", "HOME"}, {"MOZ_LEGACY_HOME", "0"}}, nullptr, "HOME/.config/mozilla/firefox/"},
        {"MOZ_APP_DATA", {{"HOME", "HOME"}, {"MOZ_APP_DATA", "/srv/ff//"}}, ".mozilla/firefox", "/srv/ff/"},
        {"a relative MOZ_APP_DATA", {{"HOME", "HOME"}, {"MOZ_APP_DATA", "ff"}}, nullptr,
         "HOME/.config/mozilla/firefox/"},
        {"HOME with a trailing slash", {{"HOME", "HOME/"}}, nullptr, "HOME/.config/mozilla/firefox/"},
        {"no HOME", {}, nullptr, ""},
        {"a relative HOME", {{"HOME", "user"}}, nullptr, ""},
        {"HOME=~", {{"HOME", "~"}}, nullptr, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Made anew for each case and removed at its end, so a folder or file made for one case is
        // gone for the next.
        std::filesystem::create_directories(home);
        if (test.made) {
            const std::string made = home + "/" + test.made;
            // A trailing '*' marks a file: the star is cut off and an empty file is written at
            // that path.
            if (made.back() == '*') {
                ASSERT_TRUE(testing_support::WriteTextFile(made.substr(0, made.size() - 1), ""));
            } else {
                ASSERT_TRUE(std::filesystem::create_directories(made));
            }
        }
        FirefoxEnvironment environment;
        for (const auto& [name, value] : test.environment)
            environment[name] = withHome(value);
        // The environment is passed as a map, so a variable missing from it counts as unset even
        // when the test's own process has it; the "no HOME" case depends on this.
        EXPECT_EQ(FirefoxDataFolder(environment), withHome(test.folder));
        std::filesystem::remove_all(home);
    }
}

TEST(FirefoxProfile, InstallHashIsTheOneFirefoxNamesItsGroupWith)
{
    // Group names as Firefox wrote them for these folders; the lengths take every branch of
    // the hash (up to 32, up to 64 and over 64 bytes of UTF-16).
    const struct {
        // The backslash and slash forms of the same Windows folder give different groups, so the
        // path is hashed as given, with no separator changed.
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
    // The data folder exists, so each refusal comes from what stands at profiles.ini itself.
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

// What the browser reads it opens a profile from, however large: the reader keeps only what the
// rule reads, so long lines it passes over or never reads cost time only.
TEST(FirefoxProfile, LargeFilesTheBrowserReadsAreRead)
{
    const std::string profile = "[Profile0]\nName=a\nIsRelative=1\nPath=p\nDefault=1\n";
    // 9400 << 10 = 9,625,600 bytes of 'x'. Each case puts the run where the rule never reads, and
    // the profile must still be found.
    const std::string large(size_t{9400} << 10, 'x');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a long comment line", "# " + large + "\n" + profile},
        {"a long line of a group the rule never reads", "[Other]\nKey=" + large + "\n" + profile},
        {"a long header of a group the rule never reads", "[" + large + "]\nKey=1\n" + profile},
        {"a long value of a key the rule never reads", profile + "Description=" + large + "\n"},
        {"a long line without '='", profile + large + "\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", test.text));
        ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "p/compatibility.ini", CompatibilityIni("")));
        std::string directory;
        RegistrationError why = RegistrationError::None;
        EXPECT_TRUE(FindFirefoxProfile(kInstallFolder, directory, &why)) << RegistrationErrorText(why);
        // Path p is relative, so it lies below the data folder.
        EXPECT_EQ(directory, FirefoxDataFolder() + "p");
        std::filesystem::remove_all(FirefoxDataFolder());
    }
}

// The browser reads a file of up to 4 GiB and refuses a larger one before it reads it: so does
// the reader, which also reads no further than the NUL that ends the text.
TEST(FirefoxProfile, AFileLargerThanTheBrowserReadsIsTooLarge)
{
    const std::string ini = FirefoxDataFolder() + "profiles.ini";
    // Written once, since only profiles.ini changes between the cases.
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "p/compatibility.ini", CompatibilityIni("")));
    const struct {
        const char* name;
        // UINT32_MAX bytes, 4 GiB less one, is the largest size accepted; one byte more must give
        // ProfilesIniTooLarge without the file being read.
        uintmax_t size;
        bool read;
    } cases[] = {
        {"the most the browser reads", UINT32_MAX, true},
        {"a byte more", uintmax_t{UINT32_MAX} + 1, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Rewritten at its small size for each case, before resize_file grows it to the case's
        // size.
        ASSERT_TRUE(testing_support::WriteTextFile(ini, "[Profile0]\nName=a\nIsRelative=1\nPath=p\nDefault=1\n"));
        // The rest is a hole that reads as NUL bytes.
        std::filesystem::resize_file(ini, test.size);
        std::string directory;
        RegistrationError why = RegistrationError::None;
        EXPECT_EQ(FindFirefoxProfile(kInstallFolder, directory, &why), test.read);
        EXPECT_EQ(why, test.read ? RegistrationError::None : RegistrationError::ProfilesIniTooLarge);
    }
    std::filesystem::remove_all(FirefoxDataFolder());
}

// A user of this machine other than the one the tests run as.
constexpr uid_t kOtherUser = 54321;

// The files that decide which profile is written are the user's own, in a folder of his own,
// reached through links he may follow; else the profile is another user's to change.
TEST(FirefoxProfile, TheFilesThatChooseTheProfileAreTheUsersOwn)
{
    // Giving files to another user with lchown needs the superuser, so the test is skipped for
    // anyone else.
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give files to other users here";
    namespace fs = std::filesystem;
    const std::string data = FirefoxDataFolder();
    const std::string elsewhere = std::string(std::getenv("HOME")) + "/elsewhere/";
    // lchown changes the owner of a link itself rather than of its target, so a link and the file
    // it leads to can belong to different users.
    const auto give = [](const std::string& path) { return lchown(path.c_str(), kOtherUser, kOtherUser) == 0; };
    // profiles.ini elsewhere, and a link to it in the data folder that this user makes, or another.
    const auto linked = [&](bool othersFile, bool othersLink) {
        // Moves the real file out and puts an absolute link in its place, then gives the file, the
        // link or both to the other user. The result is false if any give fails.
        fs::rename(data + "profiles.ini", elsewhere + "profiles.ini");
        fs::create_symlink(elsewhere + "profiles.ini", data + "profiles.ini");
        return (!othersFile || give(elsewhere + "profiles.ini")) && (!othersLink || give(data + "profiles.ini"));
    };
    // Another user's profiles.ini, data folder, installs.ini or profile compatibility.ini makes
    // the profile another user's. So does another user's link that leads to another user's file,
    // while another user's link to this user's file gives ProfileLinkOfAnotherUser.
    const struct {
        const char* name;
        std::function<bool()> make;
        RegistrationError why;
    } cases[] = {
        {"all of this user's", [] { return true; }, RegistrationError::None},
        {"profiles.ini of another user", [&] { return give(data + "profiles.ini"); }, RegistrationError::ProfileOfAnotherUser},
        {"Firefox's folder of another user", [&] { return give(data); }, RegistrationError::ProfileOfAnotherUser},
        {"Firefox's folder of another user without profiles.ini",
         [&] { return fs::remove(data + "profiles.ini") && give(data); }, RegistrationError::ProfileOfAnotherUser},
        {"installs.ini of another user",
         [&] {
             return testing_support::WriteTextFile(data + "installs.ini", "[4F96D1932A9F858E]\nDefault=p\n")
                 && give(data + "installs.ini");
         },
         RegistrationError::ProfileOfAnotherUser},
        {"the old default profile's compatibility.ini of another user", [&] { return give(data + "p/compatibility.ini"); },
         RegistrationError::ProfileOfAnotherUser},
        {"profiles.ini a link of this user's to a file of his", [&] { return linked(false, false); },
         RegistrationError::None},
        {"profiles.ini a link of another user's to a file of this one", [&] { return linked(false, true); },
         RegistrationError::ProfileLinkOfAnotherUser},
        {"profiles.ini a link of another user's to a file of his", [&] { return linked(true, true); },
         RegistrationError::ProfileOfAnotherUser},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::create_directories(elsewhere);
        // Each case starts from the same files, all this user's: one profile p, not marked
        // Default=1, with its compatibility.ini.
        ASSERT_TRUE(testing_support::WriteTextFile(data + "profiles.ini", "[Profile0]\nName=a\nIsRelative=1\nPath=p\n"));
        ASSERT_TRUE(testing_support::WriteTextFile(data + "p/compatibility.ini", CompatibilityIni("")));
        ASSERT_TRUE(test.make());
        std::string directory;
        RegistrationError why = RegistrationError::None;
        // The lookup must succeed exactly when no reason is expected.
        EXPECT_EQ(FindFirefoxProfile(kInstallFolder, directory, &why), test.why == RegistrationError::None);
        EXPECT_EQ(why, test.why) << RegistrationErrorText(why);
        // Both folders are removed, so the next case's links and owners start anew.
        fs::remove_all(data);
        fs::remove_all(elsewhere);
    }
}

TEST(FirefoxProfile, TwentyThousandGroupsAreRead)
{
    std::string text;
    // 20000 groups numbered from 0 with no gap, so the gap rule cuts none of them off.
    for (int i = 0; i < 20000; ++i)
        text += "[Profile" + std::to_string(i) + "]\nName=p" + std::to_string(i) + "\nIsRelative=1\nPath=p"
            + std::to_string(i) + "\n\n";
    // The install group names the last profile, so finding it needs every group read.
    text += "[Install4F96D1932A9F858E]\nDefault=p19999\n";
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", text));
    std::string directory;
    ASSERT_TRUE(FindFirefoxProfile(kInstallFolder, directory));
    // Finding p19999 shows that the last of the groups was read and matched, not only the first
    // ones.
    EXPECT_EQ(directory, FirefoxDataFolder() + "p19999");
    std::filesystem::remove_all(FirefoxDataFolder());
}

}  // namespace
