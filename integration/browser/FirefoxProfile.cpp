#include "integration/browser/FirefoxProfile.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "integration/browser/FirefoxInstallHash.h"
#include "integration/browser/IniFile.h"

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

// An installation's group: the hash that names it and the profile it names as its Default.
struct InstallGroup {
    std::string hash;
    bool hasDefault = false;
    std::string path;
};

RegistrationError IniFileError(IniFileStatus status, bool profilesIni)
{
    switch (status) {
    case IniFileStatus::Read:
        return RegistrationError::None;
    case IniFileStatus::Missing:
        return profilesIni ? RegistrationError::NoProfilesIni : RegistrationError::None;
    case IniFileStatus::NotRegular:
        return profilesIni ? RegistrationError::ProfilesIniNotRegular : RegistrationError::InstallsIniNotRegular;
    case IniFileStatus::TooLarge:
        return profilesIni ? RegistrationError::ProfilesIniTooLarge : RegistrationError::InstallsIniTooLarge;
    case IniFileStatus::Unreadable:
        return profilesIni ? RegistrationError::ProfilesIniUnreadable : RegistrationError::InstallsIniUnreadable;
    case IniFileStatus::UnknownEncoding:
        break;
    }
    return profilesIni ? RegistrationError::ProfilesIniEncoding : RegistrationError::InstallsIniEncoding;
}

// Firefox reads its files as UTF-8, or as UTF-16 behind the little-endian mark.
RegistrationError LoadFirefoxIni(const std::string& path, bool profilesIni, CIniDocument& ini)
{
    const IniFileRead read = LoadIniFile(path, ini);
    if (read.status == IniFileStatus::Read && read.encoding == IniTextEncoding::Utf16Be)
        return IniFileError(IniFileStatus::UnknownEncoding, profilesIni);
    return IniFileError(read.status, profilesIni);
}

// The groups of the document whose names begin with the prefix, named by the rest.
std::vector<InstallGroup> GroupsNamedBy(const CIniDocument& ini, const char* prefix)
{
    std::vector<InstallGroup> groups;
    for (const std::string& group : ini.Groups()) {
        if (!StartsWith(group, prefix))
            continue;
        InstallGroup install;
        install.hash = group.substr(std::string(prefix).size());
        install.hasDefault = ini.Get(group, "Default", install.path);
        groups.push_back(install);
    }
    return groups;
}

// The installation groups Firefox goes by, and whether it keeps a profile per installation in
// this data folder.
struct InstallData {
    std::vector<InstallGroup> groups;
    bool perInstallation = false;
};

std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

// installs.ini's groups laid over profiles.ini's, key by key, as Firefox restores them.
void LayOver(std::vector<InstallGroup>& groups, const std::vector<InstallGroup>& restored)
{
    std::unordered_map<std::string, size_t> byHash;
    for (size_t at = 0; at < groups.size(); ++at)
        byHash.emplace(UpperCase(groups[at].hash), at);
    for (const InstallGroup& group : restored) {
        const auto [known, added] = byHash.emplace(UpperCase(group.hash), groups.size());
        if (added)
            groups.push_back(group);
        else if (group.hasDefault)
            groups[known->second] = group;
    }
}

// Firefox's own rule: a profiles.ini with a Version line in [General] was written by a release
// that keeps every installation's group in it, and those groups alone count. Without that line
// an older release or a profile tool wrote the file, and Firefox restores the groups from
// installs.ini beside it (named by the hash alone) over those of profiles.ini.
RegistrationError ReadInstallData(const CIniDocument& profiles, const std::string& dataFolder, InstallData& data)
{
    data.groups = GroupsNamedBy(profiles, "Install");
    std::string version;
    if (profiles.Get("General", "Version", version)) {
        data.perInstallation = true;
        return RegistrationError::None;
    }
    CIniDocument installs;
    const RegistrationError error = LoadFirefoxIni(dataFolder + "installs.ini", false, installs);
    if (error == RegistrationError::None)
        LayOver(data.groups, GroupsNamedBy(installs, ""));
    data.perInstallation = !data.groups.empty();
    return error;
}

// The profile the installation's own group names. Its IsRelative comes from the profile group
// with that path; a path no group lists counts as relative unless it is absolute.
bool FindInstallDefault(const CIniDocument& ini, const std::vector<InstallGroup>& groups,
                        const std::string& installFolder, const std::string& dataFolder, std::string& directory)
{
    const std::string hash = FirefoxInstallHash(installFolder);
    const auto own = std::find_if(groups.begin(), groups.end(),
                                  [&hash](const InstallGroup& group) { return strcasecmp(group.hash.c_str(), hash.c_str()) == 0; });
    if (own == groups.end() || !own->hasDefault || own->path.empty())
        return false;
    const std::string& path = own->path;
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

bool IsGroup(const CIniDocument& ini, const std::string& group)
{
    const std::vector<std::string> groups = ini.Groups();
    return std::any_of(groups.begin(), groups.end(),
                       [&group](const std::string& name) { return strcasecmp(name.c_str(), group.c_str()) == 0; });
}

// An empty path would make the data folder itself the profile.
RegistrationError ReadProfileGroup(const CIniDocument& ini, const std::string& group, const std::string& dataFolder,
                                   std::string& path, std::string& directory)
{
    std::string isRelative;
    if (!ini.Get(group, "IsRelative", isRelative) || !ini.Get(group, "Path", path))
        return IsGroup(ini, group) ? RegistrationError::ProfileEntryIncomplete : RegistrationError::NoDefaultProfile;
    if (path.empty())
        return RegistrationError::EmptyProfilePath;
    directory = Resolve(dataFolder, path, FirstCharacterIsOne(isRelative));
    return RegistrationError::None;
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

// Whether an installation without a group of its own opens the fallback profile. A file that
// neither carries a Version line nor names any installation is one that every Firefox reads
// the old way. Where a Firefox keeps a profile per installation, it never opens a profile
// another installation holds as its own, and the "default" profile it writes beside its own
// one only for older releases holds no database: only a fallback that a browser has opened is
// taken; otherwise it makes a new profile, which no existing one stands for.
RegistrationError FallbackOpened(const InstallData& data, const std::string& path, const std::string& directory)
{
    for (const InstallGroup& group : data.groups) {
        if (group.hasDefault && group.path == path)
            return RegistrationError::ProfileOfAnotherInstallation;
    }
    return !data.perInstallation || HoldsModuleDatabase(directory) ? RegistrationError::None
                                                                   : RegistrationError::ProfileNeverOpened;
}

RegistrationError LookUpProfile(const std::string& installFolder, std::string& directory)
{
    const std::string dataFolder = FirefoxDataFolder();
    if (dataFolder.empty())
        return RegistrationError::NoHomeFolder;
    CIniDocument ini;
    InstallData data;
    RegistrationError error = LoadFirefoxIni(dataFolder + "profiles.ini", true, ini);
    if (error == RegistrationError::None)
        error = ReadInstallData(ini, dataFolder, data);
    if (error != RegistrationError::None)
        return error;
    if (FindInstallDefault(ini, data.groups, installFolder, dataFolder, directory))
        return RegistrationError::None;
    std::string path;
    error = ReadProfileGroup(ini, FallbackGroup(ini), dataFolder, path, directory);
    return error == RegistrationError::None ? FallbackOpened(data, path, directory) : error;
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

bool FindFirefoxProfile(const std::string& installFolder, std::string& directory, RegistrationError* why)
{
    const RegistrationError error = LookUpProfile(installFolder, directory);
    if (why)
        *why = error;
    return error == RegistrationError::None;
}
