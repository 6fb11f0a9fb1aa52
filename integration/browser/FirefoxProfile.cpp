#include "integration/browser/FirefoxProfile.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "integration/browser/FirefoxInstallHash.h"
#include "integration/browser/IniDocument.h"

namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return entry->pw_dir;
    return {};
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool FirstCharacterIsOne(const std::string& value)
{
    return !value.empty() && value.front() == '1';
}

std::string Resolve(const std::string& dataFolder, const std::string& path, bool relative)
{
    return relative ? dataFolder + path : path;
}

// The profile the installation's own group names. Its IsRelative comes from the profile group
// with that path; a path no group lists counts as relative unless it is absolute.
bool FindInstallDefault(const CIniDocument& ini, const std::string& installFolder, const std::string& dataFolder,
                        std::string& directory)
{
    std::string path;
    if (!ini.Get("Install" + FirefoxInstallHash(installFolder), "Default", path) || path.empty())
        return false;
    bool relative = path.front() != '/';
    for (const std::string& profile : ini.Groups()) {
        std::string profilePath;
        std::string isRelative;
        if (StartsWith(profile, "Profile") && ini.Get(profile, "Path", profilePath) && profilePath == path
            && ini.Get(profile, "IsRelative", isRelative)) {
            relative = FirstCharacterIsOne(isRelative);
            break;
        }
    }
    directory = Resolve(dataFolder, path, relative);
    return true;
}

// An empty path would make the data folder itself the profile.
bool ReadProfileGroup(const CIniDocument& ini, const std::string& group, const std::string& dataFolder,
                      std::string& directory)
{
    std::string isRelative;
    std::string path;
    if (!ini.Get(group, "IsRelative", isRelative) || !ini.Get(group, "Path", path) || path.empty())
        return false;
    directory = Resolve(dataFolder, path, FirstCharacterIsOne(isRelative));
    return true;
}

}  // namespace

std::string FirefoxDataFolder()
{
    const std::string home = HomeFolder();
    if (home.empty())
        return {};
    // Firefox keeps using the folder of older releases where one exists; a user who starts
    // with a current release has the folder below the configuration home instead.
    const std::string legacy = home + "/.mozilla/firefox/";
    struct stat info {};
    if (stat(legacy.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return legacy;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return (config && *config == '/' ? std::string(config) : home + "/.config") + "/mozilla/firefox/";
}

bool FindFirefoxProfile(const std::string& installFolder, std::string& directory)
{
    const std::string dataFolder = FirefoxDataFolder();
    CIniDocument ini;
    if (dataFolder.empty() || !ini.Load(dataFolder + "profiles.ini"))
        return false;
    if (FindInstallDefault(ini, installFolder, dataFolder, directory))
        return true;
    for (const std::string& group : ini.Groups()) {
        std::string isDefault;
        if (StartsWith(group, "Profile") && ini.Get(group, "Default", isDefault) && FirstCharacterIsOne(isDefault))
            return ReadProfileGroup(ini, group, dataFolder, directory);
    }
    return ReadProfileGroup(ini, "Profile0", dataFolder, directory);
}
