#include "integration/browser/FirefoxProfileChoice.h"

#include <optional>
#include <vector>

#include "integration/browser/BrowserIni.h"
#include "integration/browser/FirefoxInstallHash.h"

namespace {

// The groups of installations: "Install" and the installation's hash in profiles.ini, the
// hash alone in installs.ini.
const std::string kInstallPrefix = "Install";
// A developer edition's own profile, which never counts as the only profile there is.
constexpr const char* kDevEditionName = "dev-edition-default";

// A profile that profiles.ini lists: Path as the file has it, the folder it names, and the
// name the browser gives that folder again (relative to the data folder where it lies below
// it, else the folder itself), which is what an installation's Default must equal.
struct Profile {
    std::string path;
    std::string directory;
    std::string descriptor;
};

// The profiles, and which of them stand out; none is npos.
struct ProfileList {
    std::vector<Profile> profiles;
    size_t markedDefault = std::string::npos;  // the last one marked Default=1
    size_t installDefault = std::string::npos;  // the first one this installation's Default names
    size_t counted = 0;                        // those that are not a developer edition's
    size_t lastCounted = std::string::npos;
};

RegistrationError ReadError(IniFileStatus status, bool profilesIni)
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
        // The browser starts without an installs.ini it cannot read.
        return profilesIni ? RegistrationError::ProfilesIniUnreadable : RegistrationError::None;
    case IniFileStatus::UnknownEncoding:
        break;
    }
    return profilesIni ? RegistrationError::ProfilesIniEncoding : RegistrationError::InstallsIniEncoding;
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A path as the browser takes it where it is not relative: absolute, or in the home folder
// behind "~" or "~/"; none for anything else.
std::optional<std::string> AbsoluteFolder(const std::string& path, const std::string& home)
{
    if (path == "~" || path.rfind("~/", 0) == 0)
        return WithoutTrailingSlashes(home + path.substr(1));
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    return WithoutTrailingSlashes(path);
}

// A path relative to the data folder as the browser resolves it: every "../" in it, wherever
// it stands, climbs one folder, and the names after the last one are appended one by one,
// empty names and ".." left out. None where it would climb above the root.
std::optional<std::string> RelativeFolder(const std::string& path, const std::string& base)
{
    std::string folder = base;
    size_t rest = 0;
    for (size_t found = path.find("../"); found != std::string::npos; found = path.find("../", rest)) {
        if (folder == "/")
            return std::nullopt;
        const size_t slash = folder.rfind('/');
        folder.erase(slash == 0 ? 1 : slash);
        rest = found + 3;
    }
    for (size_t begin = rest; begin < path.size();) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(begin, end - begin);
        if (!name.empty() && name != "..")
            folder += (folder == "/" ? "" : "/") + name;
        begin = end + 1;
    }
    return folder;
}

std::string Descriptor(const std::string& folder, const std::string& base)
{
    if (folder.size() > base.size() && folder.compare(0, base.size(), base) == 0 && folder[base.size()] == '/')
        return folder.substr(base.size() + 1);
    return folder;
}

// Where profiles.ini has no Version line, an older release or a profile tool wrote it, and
// the browser restores the installations' groups from installs.ini, key by key.
RegistrationError MergeInstallsIni(CBrowserIni& profiles, const std::string& dataFolder, const FirefoxFileReader& read)
{
    const FirefoxFile file = read(dataFolder + "installs.ini");
    if (file.status != IniFileStatus::Read)
        return ReadError(file.status, false);
    const CBrowserIni installs(file.text);
    for (const std::string& group : installs.Groups()) {
        for (const auto& [key, value] : installs.GroupStrings(group))
            profiles.Set(kInstallPrefix + group, key, value);
    }
    return RegistrationError::None;
}

// The groups Profile0, Profile1 and on up to the first that has no IsRelative; a group without
// Path or Name, or whose path names no folder, is no profile.
ProfileList ReadProfiles(const CBrowserIni& ini, const FirefoxPlaces& places, const std::string* installDefault)
{
    const std::string base = WithoutTrailingSlashes(places.dataFolder);
    ProfileList list;
    for (size_t index = 0;; ++index) {
        const std::string group = "Profile" + std::to_string(index);
        const std::string* isRelative = ini.Get(group, "IsRelative");
        if (!isRelative)
            break;
        const std::string* path = ini.Get(group, "Path");
        const std::string* name = ini.Get(group, "Name");
        if (!path || !name)
            continue;
        const std::optional<std::string> directory =
            *isRelative == "1" ? RelativeFolder(*path, base) : AbsoluteFolder(*path, places.home);
        if (!directory)
            continue;
        const size_t at = list.profiles.size();
        list.profiles.push_back({*path, *directory, Descriptor(*directory, base)});
        const std::string* isDefault = ini.Get(group, "Default");
        if (isDefault && *isDefault == "1")
            list.markedDefault = at;
        if (installDefault && list.installDefault == std::string::npos && *installDefault == list.profiles[at].descriptor)
            list.installDefault = at;
        if (*name != kDevEditionName) {
            ++list.counted;
            list.lastCounted = at;
        }
    }
    return list;
}

// Whether an installation that starts for the first time takes the old default profile as
// its own: only one that a browser has opened (it wrote its compatibility.ini there), last
// from this installation's folder (or from a release too old to say), and that no other
// installation holds as its Default with Locked=1. Else it makes a new profile.
RegistrationError ClaimOldDefault(const CBrowserIni& ini, const Profile& profile, const FirefoxPlaces& places,
                                  const FirefoxFileReader& read)
{
    const FirefoxFile file = read(profile.directory + "/compatibility.ini");
    if (file.status == IniFileStatus::Missing)
        return RegistrationError::ProfileNeverOpened;
    if (file.status != IniFileStatus::Read)
        return RegistrationError::CompatibilityIniUnreadable;
    const CBrowserIni compatibility(file.text);
    const std::string* lastFolder = compatibility.Get("Compatibility", "LastPlatformDir");
    if (lastFolder && AbsoluteFolder(*lastFolder, places.home) != places.installFolder)
        return RegistrationError::ProfileOfAnotherInstallation;
    for (const std::string& group : ini.Groups()) {
        const std::string* holds = ini.Get(group, "Default");
        const std::string* locked = ini.Get(group, "Locked");
        if (group.rfind(kInstallPrefix, 0) == 0 && holds && *holds == profile.descriptor && locked && *locked == "1")
            return RegistrationError::ProfileLockedToAnotherInstallation;
    }
    return RegistrationError::None;
}

// An empty path names the data folder itself, where no module database belongs.
FirefoxProfileChoice Opened(const Profile& profile)
{
    FirefoxProfileChoice choice;
    if (profile.path.empty())
        choice.why = RegistrationError::EmptyProfilePath;
    else
        choice.directory = profile.directory;
    return choice;
}

FirefoxProfileChoice Failed(RegistrationError why)
{
    FirefoxProfileChoice choice;
    choice.why = why;
    return choice;
}

}  // namespace

FirefoxProfileChoice ChooseFirefoxProfile(const FirefoxPlaces& places, const FirefoxFileReader& read)
{
    const FirefoxFile file = read(places.dataFolder + "profiles.ini");
    if (file.status != IniFileStatus::Read)
        return Failed(ReadError(file.status, true));
    CBrowserIni ini(file.text);
    if (!ini.Get("General", "Version")) {
        const RegistrationError error = MergeInstallsIni(ini, places.dataFolder, read);
        if (error != RegistrationError::None)
            return Failed(error);
    }
    const std::string* startWithLast = ini.Get("General", "StartWithLastProfile");
    // An installation that has a Default, even an empty one, has started before and opens
    // that profile; where none is listed by that name, the browser asks which one to open.
    const std::string* installDefault = ini.Get(kInstallPrefix + FirefoxInstallHash(places.installFolder), "Default");
    const ProfileList list = ReadProfiles(ini, places, installDefault);
    // StartWithLastProfile=0 has the user choose the profile at every start, even where this
    // installation has one of its own (as the browser was seen to do).
    if (startWithLast && *startWithLast == "0")
        return Failed(RegistrationError::ProfileManagerAtStart);
    if (installDefault) {
        if (list.installDefault == std::string::npos)
            return Failed(installDefault->empty() ? RegistrationError::InstallDefaultRemoved
                                                  : RegistrationError::InstallDefaultUnknown);
        return Opened(list.profiles[list.installDefault]);
    }
    // The old default: the one marked Default=1, else the only profile there is.
    const size_t old = list.markedDefault != std::string::npos ? list.markedDefault
        : list.counted == 1                                    ? list.lastCounted
                                                               : std::string::npos;
    if (old == std::string::npos)
        return Failed(RegistrationError::NoDefaultProfile);
    const RegistrationError claim = ClaimOldDefault(ini, list.profiles[old], places, read);
    return claim == RegistrationError::None ? Opened(list.profiles[old]) : Failed(claim);
}
