#include "integration/browser/FirefoxProfileChoice.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "integration/browser/BrowserIni.h"
#include "integration/browser/FirefoxInstallHash.h"
#include "platform/TextEncoding.h"

namespace {

// The groups of installations: "Install" and the installation's hash in profiles.ini, the
// hash alone in installs.ini.
constexpr std::string_view kInstallPrefix = "Install";
constexpr std::string_view kProfilePrefix = "Profile";
// A developer edition's own profile, which never counts as the only profile there is.
constexpr std::string_view kDevEditionName = "dev-edition-default";

// The variables the browser's start reads: the first turns off the profiles of their own that
// installations keep (every installation then opens the default profile), the others are left
// by a start of the browser for the next one it makes.
constexpr const char* kLegacyProfiles = "MOZ_LEGACY_PROFILES";
constexpr const char* kProfilePath = "XRE_PROFILE_PATH";
constexpr const char* kRestartToProfileManager = "XRE_RESTART_TO_PROFILE_MANAGER";
constexpr const char* kResetProfile = "MOZ_RESET_PROFILE_RESTART";

// What the rule reads of one group ProfileN, as the file last gives each key.
struct ProfileKeys {
    std::string_view path;
    bool hasPath = false;
    bool hasName = false;
    bool hasIsRelative = false;
    bool isRelative = false;
    bool devEdition = false;
    bool isDefault = false;
};

// The keys of profiles.ini and installs.ini that the rule reads first, as views into their
// texts, which outlive it; nothing else of the files is kept.
struct StartupKeys {
    std::optional<std::string_view> startWithLastProfile;
    bool hasVersion = false;
    std::vector<ProfileKeys> profiles;  // by the number of their group
    std::optional<std::string_view> ownDefault;  // the Default of this installation's group
};

// The texts of the installations' groups: profiles.ini's, and installs.ini's where the browser
// lays those over them (empty where it does not).
struct InstallTexts {
    std::string_view profilesIni;
    std::string_view installsIni;
};

// A profile that profiles.ini lists: the number of its group, Path as the file has it, the
// folder it names, and the name the browser gives that folder again (relative to the data
// folder where it lies below it, else the folder itself), which is what an installation's
// Default must equal.
struct Profile {
    size_t number = 0;
    std::string path;
    std::string directory;
    std::string descriptor;
};

// The profiles that stand out, in the order of their groups.
struct ProfileList {
    std::optional<Profile> markedDefault;    // the last one marked Default=1
    std::optional<Profile> firstCounted;     // the first one that is not a developer edition's
    std::optional<Profile> installDefault;   // the first one this installation's Default names
    std::optional<Profile> fromEnvironment;  // the first one in the folder the environment names
    size_t counted = 0;                      // those that are not a developer edition's

    // The default profile of the browsers before installations had profiles of their own: the
    // one marked, else the only one there is.
    const std::optional<Profile>& NormalDefault() const
    {
        static const std::optional<Profile> none;
        return markedDefault ? markedDefault : counted == 1 ? firstCounted : none;
    }
};

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

// The keys the rule reads of each file, which are all a reader needs to keep of it.
const BrowserIniKeys kProfilesIniKeys{
    [](std::string_view group) {
        return group == "General" || StartsWith(group, kInstallPrefix) || StartsWith(group, kProfilePrefix);
    },
    {"StartWithLastProfile", "Version", "Default", "Locked", "Path", "Name", "IsRelative"}};
const BrowserIniKeys kInstallsIniKeys{[](std::string_view) { return true; }, {"Default", "Locked"}};
const BrowserIniKeys kCompatibilityIniKeys{[](std::string_view group) { return group == "Compatibility"; },
                                           {"LastPlatformDir"}};

bool HasVariable(const FirefoxEnvironment& environment, const char* name)
{
    return environment.find(name) != environment.end();
}

bool HasValue(const FirefoxEnvironment& environment, const char* name)
{
    const auto found = environment.find(name);
    return found != environment.end() && !found->second.empty();
}

// Where a file that decides the profile is another user's, so is the profile.
RegistrationError OwnershipError(FirefoxFileStatus status)
{
    if (status == FirefoxFileStatus::LinkOfAnotherUser)
        return RegistrationError::ProfileLinkOfAnotherUser;
    return status == FirefoxFileStatus::OfAnotherUser ? RegistrationError::ProfileOfAnotherUser : RegistrationError::None;
}

RegistrationError ReadError(FirefoxFileStatus status, bool profilesIni)
{
    switch (status) {
    case FirefoxFileStatus::Read:
    case FirefoxFileStatus::Missing:
        return RegistrationError::None;
    case FirefoxFileStatus::LinkOfAnotherUser:
    case FirefoxFileStatus::OfAnotherUser:
        return OwnershipError(status);
    case FirefoxFileStatus::NotRegular:
        return profilesIni ? RegistrationError::ProfilesIniNotRegular : RegistrationError::InstallsIniNotRegular;
    case FirefoxFileStatus::TooLarge:
        return profilesIni ? RegistrationError::ProfilesIniTooLarge : RegistrationError::InstallsIniTooLarge;
    case FirefoxFileStatus::Unreadable:
        // The browser starts without an installs.ini it cannot read.
        return profilesIni ? RegistrationError::ProfilesIniUnreadable : RegistrationError::None;
    }
    return RegistrationError::None;
}

size_t Occurrences(std::string_view text, std::string_view part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The number of a group ProfileN as the browser names such groups (decimal, no sign, no leading
// zero), below limit; none for any other name.
std::optional<size_t> ProfileNumber(std::string_view group, size_t limit)
{
    if (!StartsWith(group, kProfilePrefix))
        return std::nullopt;
    const std::string_view digits = group.substr(kProfilePrefix.size());
    if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits.front() == '0')
        || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const size_t number = std::stoul(std::string(digits));
    return number < limit ? std::optional<size_t>(number) : std::nullopt;
}

// Gives each key of the installations' groups, by the installation's hash, in the order in
// which the browser lays them over each other.
void ForEachInstallString(const InstallTexts& texts, const BrowserIniVisitor& visit)
{
    ForEachBrowserIniString(texts.profilesIni, [&visit](std::string_view group, std::string_view key,
                                                        std::string_view value) {
        if (StartsWith(group, kInstallPrefix))
            visit(group.substr(kInstallPrefix.size()), key, value);
    });
    ForEachBrowserIniString(texts.installsIni, visit);
}

// The browser reads the groups Profile0, Profile1 and on up to the first that has no
// IsRelative, so a group numbered beyond the count of IsRelative lines is never read.
StartupKeys ReadProfilesIni(std::string_view text, const std::string& ownGroup)
{
    StartupKeys keys;
    const size_t reachable = Occurrences(text, "IsRelative=");
    ForEachBrowserIniString(text, [&](std::string_view group, std::string_view key, std::string_view value) {
        if (group == "General") {
            if (key == "StartWithLastProfile")
                keys.startWithLastProfile = value;
            else if (key == "Version")
                keys.hasVersion = true;
        } else if (group == ownGroup) {
            if (key == "Default")
                keys.ownDefault = value;
        } else if (const std::optional<size_t> number = ProfileNumber(group, reachable)) {
            if (keys.profiles.size() <= *number)
                keys.profiles.resize(*number + 1);
            ProfileKeys& profile = keys.profiles[*number];
            if (key == "Path") {
                profile.path = value;
                profile.hasPath = true;
            } else if (key == "Name") {
                profile.hasName = true;
                profile.devEdition = value == kDevEditionName;
            } else if (key == "IsRelative") {
                profile.hasIsRelative = true;
                profile.isRelative = value == "1";
            } else if (key == "Default") {
                profile.isDefault = value == "1";
            }
        }
    });
    return keys;
}

// Where profiles.ini has no Version line, an older release or a profile tool wrote it, and
// the browser restores the installations' groups from installs.ini, key by key.
void MergeInstallsIni(StartupKeys& keys, std::string_view text, const std::string& hash)
{
    ForEachBrowserIniString(text, [&](std::string_view group, std::string_view key, std::string_view value) {
        if (group == hash && key == "Default")
            keys.ownDefault = value;
    });
}

// Whether another installation holds the profile as its Default with Locked=1. Only the groups
// that name it at some line are followed to their last lines, so that files of many
// installations cost no memory for the others.
bool LockedToAnotherInstallation(const InstallTexts& texts, std::string_view descriptor)
{
    std::unordered_map<std::string_view, std::pair<std::string_view, bool>> naming;
    ForEachInstallString(texts, [&](std::string_view hash, std::string_view key, std::string_view value) {
        if (key == "Default" && value == descriptor)
            naming.emplace(hash, std::pair<std::string_view, bool>());
    });
    if (naming.empty())
        return false;
    ForEachInstallString(texts, [&](std::string_view hash, std::string_view key, std::string_view value) {
        const auto found = naming.find(hash);
        if (found == naming.end())
            return;
        if (key == "Default")
            found->second.first = value;
        else if (key == "Locked")
            found->second.second = value == "1";
    });
    return std::any_of(naming.begin(), naming.end(), [&descriptor](const auto& install) {
        return install.second.first == descriptor && install.second.second;
    });
}

// Appends text as the browser gives it back through UTF-16.
void AppendThroughUtf16(std::string& out, std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        out.append(text);
    else
        out += platform::Utf8Replacing(text);
}

// A relative path as the browser resolves it against the data folder: every "../" in it,
// wherever it stands, climbs one folder, and the names after the last one are appended one by
// one, empty names and ".." left out. False where it would climb above the root. The browser
// appends the names through UTF-16, and names such folders again the same way.
bool RelativeFolder(std::string_view path, const std::string& base, std::string& folder)
{
    folder = base;
    size_t rest = 0;
    for (size_t found = path.find("../"); found != std::string_view::npos; found = path.find("../", rest)) {
        if (folder == "/")
            return false;
        const size_t slash = folder.rfind('/');
        folder.erase(slash == 0 ? 1 : slash);
        rest = found + 3;
    }
    for (size_t begin = rest; begin < path.size();) {
        size_t end = path.find('/', begin);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view name = path.substr(begin, end - begin);
        if (!name.empty() && name != "..") {
            if (folder != "/")
                folder += '/';
            AppendThroughUtf16(folder, name);
        }
        begin = end + 1;
    }
    return true;
}

// The name the browser gives a profile's folder in profiles.ini and installs.ini.
void Descriptor(const std::string& folder, const std::string& base, std::string& descriptor)
{
    descriptor.clear();
    if (folder.size() > base.size() && folder.compare(0, base.size(), base) == 0 && folder[base.size()] == '/')
        AppendThroughUtf16(descriptor, std::string_view(folder).substr(base.size() + 1));
    else
        descriptor = folder;
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The groups Profile0, Profile1 and on up to the first that has no IsRelative; a group without
// Path or Name, or whose path names no folder, is no profile. One profile is worked out at a
// time, in the same strings, and copied only where it stands out.
ProfileList ReadProfiles(const StartupKeys& keys, const std::string& base,
                         const std::optional<std::string_view>& installDefault,
                         const std::optional<std::string>& environmentFolder)
{
    ProfileList list;
    Profile profile;
    for (size_t number = 0; number < keys.profiles.size() && keys.profiles[number].hasIsRelative; ++number) {
        const ProfileKeys& keysOf = keys.profiles[number];
        if (!keysOf.hasPath || !keysOf.hasName)
            continue;
        if (keysOf.isRelative) {
            if (!RelativeFolder(keysOf.path, base, profile.directory))
                continue;
        } else if (std::optional<std::string> absolute = FirefoxAbsolutePath(keysOf.path)) {
            profile.directory = std::move(*absolute);
        } else {
            continue;
        }
        profile.number = number;
        profile.path = keysOf.path;
        Descriptor(profile.directory, base, profile.descriptor);
        if (keysOf.isDefault)
            list.markedDefault = profile;
        if (installDefault && !list.installDefault && *installDefault == profile.descriptor)
            list.installDefault = profile;
        if (environmentFolder && !list.fromEnvironment && *environmentFolder == profile.directory)
            list.fromEnvironment = profile;
        if (!keysOf.devEdition && ++list.counted == 1)
            list.firstCounted = profile;
    }
    return list;
}

// Whether an installation that starts for the first time takes the old default profile as
// its own: only one that a browser has opened (it wrote its compatibility.ini there), last
// from this installation's folder (or from a release too old to say), and that no other
// installation holds as its Default with Locked=1. Else it makes a new profile.
RegistrationError ClaimOldDefault(const InstallTexts& texts, const Profile& profile, const FirefoxPlaces& places,
                                  const FirefoxFileReader& read)
{
    const FirefoxFile file = read(profile.directory + "/compatibility.ini", kCompatibilityIniKeys);
    if (file.status == FirefoxFileStatus::Missing)
        return RegistrationError::ProfileNeverOpened;
    if (const RegistrationError owner = OwnershipError(file.status); owner != RegistrationError::None)
        return owner;
    if (file.status != FirefoxFileStatus::Read)
        return RegistrationError::CompatibilityIniUnreadable;
    const std::optional<std::string_view> lastFolder = BrowserIniString(file.text, "Compatibility", "LastPlatformDir");
    if (lastFolder && FirefoxAbsolutePath(*lastFolder) != places.installFolder)
        return RegistrationError::ProfileOfAnotherInstallation;
    return LockedToAnotherInstallation(texts, profile.descriptor) ? RegistrationError::ProfileLockedToAnotherInstallation
                                                                   : RegistrationError::None;
}

FirefoxProfileChoice Failed(RegistrationError why)
{
    FirefoxProfileChoice choice;
    choice.why = why;
    return choice;
}

FirefoxProfileChoice OpenedFolder(const std::string& directory)
{
    FirefoxProfileChoice choice;
    choice.directory = directory;
    return choice;
}

// An empty path names the data folder itself, where no module database belongs.
FirefoxProfileChoice Opened(const Profile& profile)
{
    return profile.path.empty() ? Failed(RegistrationError::EmptyProfilePath) : OpenedFolder(profile.directory);
}

FirefoxProfileChoice Claimed(const InstallTexts& texts, const Profile& profile, const FirefoxPlaces& places,
                             const FirefoxFileReader& read)
{
    const RegistrationError claim = ClaimOldDefault(texts, profile, places, read);
    return claim == RegistrationError::None ? Opened(profile) : Failed(claim);
}

// The profile the browser chooses, before a reset the environment asks for.
FirefoxProfileChoice Choose(const FirefoxPlaces& places, const FirefoxEnvironment& environment,
                            const FirefoxFileReader& read)
{
    const FirefoxFile profilesIni = read(places.dataFolder + "profiles.ini", kProfilesIniKeys);
    if (const RegistrationError error = ReadError(profilesIni.status, true); error != RegistrationError::None)
        return Failed(error);
    const std::string hash = FirefoxInstallHash(places.installFolder);
    StartupKeys keys = ReadProfilesIni(profilesIni.text, std::string(kInstallPrefix) + hash);
    FirefoxFile installsIni;
    if (profilesIni.status == FirefoxFileStatus::Read && !keys.hasVersion) {
        installsIni = read(places.dataFolder + "installs.ini", kInstallsIniKeys);
        if (const RegistrationError error = ReadError(installsIni.status, false); error != RegistrationError::None)
            return Failed(error);
        MergeInstallsIni(keys, installsIni.text, hash);
    }
    const InstallTexts texts{profilesIni.text, installsIni.text};
    // Without profiles of their own (MOZ_LEGACY_PROFILES set, even to nothing), installations
    // all open the default profile. An installation with a Default, even an empty one, has
    // started before and opens that profile; where none is listed by that name, the browser asks
    // which one to open.
    const bool ownProfiles = !HasVariable(environment, kLegacyProfiles);
    if (!ownProfiles)
        keys.ownDefault.reset();
    const std::optional<std::string_view>& installDefault = keys.ownDefault;
    const auto variable = environment.find(kProfilePath);
    const std::optional<std::string> environmentFolder =
        variable != environment.end() ? FirefoxAbsolutePath(variable->second) : std::nullopt;
    const ProfileList list = ReadProfiles(keys, WithoutTrailingSlashes(places.dataFolder), installDefault,
                                          environmentFolder);
    const std::optional<Profile>& normalDefault = list.NormalDefault();
    const bool firstRun = ownProfiles ? !installDefault : list.counted == 0;

    // A folder the environment names opens as it is, but where it is the old default profile and
    // this installation starts for the first time, the browser claims it as it would by itself.
    if (environmentFolder) {
        const std::optional<Profile>& profile = list.fromEnvironment;
        if (profile && firstRun && ownProfiles && normalDefault && profile->number == normalDefault->number)
            return Claimed(texts, *profile, places, read);
        return OpenedFolder(*environmentFolder);
    }
    if (profilesIni.status == FirefoxFileStatus::Missing)
        return Failed(RegistrationError::NoProfilesIni);
    // StartWithLastProfile=0 has the user choose the profile at every start, even where this
    // installation has one of its own (as the browser was seen to do).
    if (keys.startWithLastProfile == std::string_view("0"))
        return Failed(RegistrationError::ProfileManagerAtStart);
    if (firstRun) {
        if (!ownProfiles || !normalDefault)
            return Failed(RegistrationError::NoDefaultProfile);
        return Claimed(texts, *normalDefault, places, read);
    }
    if (!ownProfiles)
        return normalDefault ? Opened(*normalDefault) : Failed(RegistrationError::NoDefaultProfileToOpen);
    if (!list.installDefault)
        return Failed(installDefault->empty() ? RegistrationError::InstallDefaultRemoved
                                              : RegistrationError::InstallDefaultUnknown);
    return Opened(*list.installDefault);
}

}  // namespace

std::optional<std::string> FirefoxAbsolutePath(std::string_view path)
{
    std::string absolute;
    if (!path.empty() && path.front() == '~') {
        if (path.size() == 1 || path[1] == '/')
            return std::nullopt;
        absolute = "/home/" + std::string(path.substr(1));
    } else if (!path.empty() && path.front() == '/') {
        absolute = path;
    } else {
        return std::nullopt;
    }
    return WithoutTrailingSlashes(std::move(absolute));
}

FirefoxProfileChoice ChooseFirefoxProfile(const FirefoxPlaces& places, const FirefoxEnvironment& environment,
                                          const FirefoxFileReader& read)
{
    if (HasValue(environment, kRestartToProfileManager))
        return Failed(RegistrationError::ProfileManagerFromEnvironment);
    const FirefoxProfileChoice choice = Choose(places, environment, read);
    // A reset makes a new profile and opens that one; it never follows a profile just made.
    if (choice.why == RegistrationError::None && HasValue(environment, kResetProfile))
        return Failed(RegistrationError::ProfileResetFromEnvironment);
    return choice;
}
