#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "integration/browser/FirefoxProfile.h"
#include "testing/TempRoots.h"

namespace {

struct ProfileCase {
    const char* name;
    const char* ini;
    bool found;
    const char* directory;
    bool belowDataFolder;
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
        {"install default absolute", "[Install1]\nDefault=/home/u/ff\n[Profile0]\nIsRelative=1\nPath=p0\n", true,
         "/home/u/ff", false},
        {"install default takes IsRelative from its profile",
         "[Install1]\nDefault=rel\n[Profile0]\nIsRelative=0\nPath=rel\n", true, "rel", false},
        {"UTF-8 and blanks kept", "[Profile0]\nIsRelative=1\nPath=Profiles/pr\xc3\xb6 file\nDefault=1\n", true,
         "Profiles/pr\xc3\xb6 file", true},
        {"empty file", "", false, "", false},
    };
    for (const ProfileCase& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", test.ini));
        std::string directory;
        EXPECT_EQ(FindFirefoxProfile(directory), test.found);
        if (test.found) {
            EXPECT_EQ(directory, (test.belowDataFolder ? FirefoxDataFolder() : std::string()) + test.directory);
        }
    }
}

TEST(FirefoxProfile, MissingFirefoxFolderIsNotCreated)
{
    std::string directory;
    EXPECT_FALSE(FindFirefoxProfile(directory));
    EXPECT_FALSE(std::filesystem::exists(FirefoxDataFolder()));
}

TEST(FirefoxProfile, DataFolderIsBelowHome)
{
    EXPECT_EQ(FirefoxDataFolder(), std::string(std::getenv("HOME")) + "/.mozilla/firefox/");
}

}  // namespace
