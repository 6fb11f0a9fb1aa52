#pragma once

#include <filesystem>
#include <string>

#include "integration/browser/FirefoxInstallHash.h"
#include "integration/browser/FirefoxProfile.h"
#include "integration/browser/tests/FirefoxTestProfile.h"
#include "testing/TempRoots.h"

// Where Firefox finds the group of an installation: in profiles.ini, or, where profiles.ini
// has no Version line (an older release or a profile tool rewrote it), in installs.ini beside
// it.
enum class InstallGroupFile {
    ProfilesIni,
    InstallsIni,
};

inline const char* InstallGroupFileName(InstallGroupFile file)
{
    return file == InstallGroupFile::ProfilesIni ? "group in profiles.ini" : "group in installs.ini";
}

// The profiles as a packaged Firefox leaves them: the group of its installation (named after
// the folder of its program) names its own profile, and a "default" profile marked Default=1
// stands beside it for older releases. Both hold a module database.
class FirefoxPackageProfiles {
public:
    explicit FirefoxPackageProfiles(const std::string& programFolder, InstallGroupFile file = InstallGroupFile::ProfilesIni)
        : m_fallback("Profiles/decoy.default"), m_own("Profiles/own.default-esr")
    {
        const std::string hash = FirefoxInstallHash(std::filesystem::canonical(programFolder).string());
        const std::string group = "Default=Profiles/own.default-esr\nLocked=1\n\n";
        const std::string profiles = "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/decoy.default\nDefault=1\n\n"
                                     "[Profile0]\nName=default-esr\nIsRelative=1\nPath=Profiles/own.default-esr\n\n"
                                     "[General]\nStartWithLastProfile=1\n";
        if (file == InstallGroupFile::ProfilesIni) {
            m_written = testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini",
                                                       "[Install" + hash + "]\n" + group + profiles + "Version=2\n");
        } else {
            m_written = testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", profiles)
                && testing_support::WriteTextFile(FirefoxDataFolder() + "installs.ini", "[" + hash + "]\n" + group);
        }
    }

    bool Created() const { return m_written && m_fallback.Created() && m_own.Created(); }
    // The profile the installation opens.
    const FirefoxTestProfile& Own() const { return m_own; }
    // The "default" profile it never opens.
    const FirefoxTestProfile& Fallback() const { return m_fallback; }

private:
    FirefoxTestProfile m_fallback;
    FirefoxTestProfile m_own;
    bool m_written = false;
};
