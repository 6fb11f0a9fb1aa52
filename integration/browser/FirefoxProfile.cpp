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
                      std::string& path, std::string& directory)
{
    std::string isRelative;
    if (!ini.Get(group, "IsRelative", isRelative) || !ini.Get(group, "Path", path) || path.empty())
        return false;
    directory = Resolve(dataFolder, path, FirstCharacterIsOne(isRelative));
    return true;
}

// The first group marked Default=1, else Profile0.
std::string FallbackGroup(const CIniDocument& ini)
{
    for (const std::string& group : ini.Groups()) {
        std::string isDefault;
        if (StartsWith(group, "Profile") && ini.Get(group, "Default", isDefault) && FirstCharacterIsOne(isDefault))
            return group;
    }
    return "Profile0";
}

// A browser that has opened the profile left its databases there.
bool HoldsModuleDatabase(const std::string& directory)
{
    static const char* const kDatabases[] = {"/pkcs11.txt", "/cert9.db"};
    for (const char* database : kDatabases) {
        struct stat info {};
        if (stat((directory + database).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return true;
    }
    return false;
}

// Whether an installation without a group of its own opens the fallback profile. Without any
// installation group the file is one that every Firefox reads the old way. Where a Firefox
// keeps a profile per installation, it never opens a profile another installation holds as its
// own, and the "default" profile it writes beside its own one only for older releases holds no
// database: only a fallback that a browser has opened is taken.
bool FallbackIsOpened(const CIniDocument& ini, const std::string& path, const std::string& directory)
{
    bool installGroups = false;
    for (const std::string& group : ini.Groups()) {
        std::string installDefault;
        if (!StartsWith(group, "Install"))
            continue;
        installGroups = true;
        if (ini.Get(group, "Default", installDefault) && installDefault == path)
            return false;
    }
    return !installGroups || HoldsModuleDatabase(directory);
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
    std::string path;
    return ReadProfileGroup(ini, FallbackGroup(ini), dataFolder, path, directory)
        && FallbackIsOpened(ini, path, directory);
}
