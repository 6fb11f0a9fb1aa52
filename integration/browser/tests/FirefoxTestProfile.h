#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "integration/browser/FirefoxInstallHash.h"
#include "testing/TempRoots.h"

// A Firefox profile of the test's own: an NSS database made by certutil in a folder below
// the test's home with the compatibility.ini a browser leaves (an empty folder for a profile no
// browser has opened), and a profiles.ini that names it as the default profile.
class FirefoxTestProfile {
public:
    // relativePath is the profile's path below the Firefox data folder.
    explicit FirefoxTestProfile(const std::string& relativePath = "Profiles/test.default", bool opened = true)
        : m_dataFolder(std::string(std::getenv("HOME")) + "/.mozilla/firefox/"),
          m_directory(m_dataFolder + relativePath)
    {
        std::filesystem::create_directories(m_directory);
        // The browser makes a profile's folder for its user's eyes only, whatever the umask.
        std::error_code ignored;
        std::filesystem::permissions(m_directory, std::filesystem::perms::owner_all, ignored);
        // A browser that opened it left its compatibility.ini, here one of a release too old to
        // name its program's folder, which every installation may take as its own.
        m_created = opened
            ? testing_support::RunCommand("certutil -N -d 'sql:" + m_directory + "' --empty-password >/dev/null 2>&1") == 0
                && testing_support::WriteTextFile(m_directory + "/compatibility.ini", "[Compatibility]\nLastVersion=52.0\n")
            : std::filesystem::is_directory(m_directory);
        testing_support::WriteTextFile(m_dataFolder + "profiles.ini",
            "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=" + relativePath
                + "\nDefault=1\n");
    }
    ~FirefoxTestProfile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dataFolder, ignored);
    }
    FirefoxTestProfile(const FirefoxTestProfile&) = delete;
    FirefoxTestProfile& operator=(const FirefoxTestProfile&) = delete;

    bool Created() const { return m_created; }
    const std::string& Directory() const { return m_directory; }

    // Makes the databases a browser makes when it first opens the profile (beside a module
    // list written before), so that modutil can list it.
    void Open() const
    {
        if (!std::filesystem::exists(m_directory + "/cert9.db"))
            testing_support::RunCommand("certutil -N -d 'sql:" + m_directory + "' --empty-password >/dev/null 2>&1");
    }

    // What modutil lists for the profile's module database.
    std::string ListModules() const
    {
        const std::string output = m_dataFolder + "modules.txt";
        testing_support::RunCommand("modutil -dbdir 'sql:" + m_directory + "' -list > '" + output + "' 2>&1");
        return testing_support::ReadTextFile(output);
    }

    // How many modules of that name modutil lists.
    size_t CountModules(const std::string& name) const
    {
        const std::string listing = ListModules();
        size_t count = 0;
        for (size_t at = listing.find(". " + name); at != std::string::npos; at = listing.find(". " + name, at + 1))
            ++count;
        return count;
    }

private:
    std::string m_dataFolder;
    std::string m_directory;
    bool m_created = false;
};

// A stand-in browser below the test's home: its folder has no soft token of its own, so the
// system's is used.
inline std::string StubBrowserPath()
{
    const std::string path = std::string(std::getenv("HOME")) + "/browser/firefox";
    testing_support::WriteTextFile(path, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// The hash that names the stand-in browser's installation in profiles.ini and installs.ini.
inline std::string StubBrowserHash()
{
    return FirefoxInstallHash(std::filesystem::canonical(StubBrowserPath()).parent_path().string());
}
