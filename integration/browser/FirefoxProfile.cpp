#include "integration/browser/FirefoxProfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "integration/browser/BrowserIni.h"
#include "platform/FileDescriptor.h"
#include "platform/SaveTarget.h"

namespace {

// The browser reads these files whole up to this size and refuses a larger one before it reads
// it; the reader keeps only the keys asked for, so any size the browser reads costs time only.
constexpr size_t kMaxFirefoxFileBytes = UINT32_MAX;

// The variables that decide where the browser's files lie and which profile it opens.
constexpr const char* kVariables[] = {
    "HOME", "XDG_CONFIG_HOME", "MOZ_APP_DATA", "MOZ_LEGACY_HOME",
    "MOZ_LEGACY_PROFILES", "XRE_PROFILE_PATH", "XRE_RESTART_TO_PROFILE_MANAGER", "MOZ_RESET_PROFILE_RESTART",
};

// A folder the environment names, as the browser takes it (FirefoxAbsolutePath); none where
// the variable is unset or empty.
std::optional<std::string> FolderOf(const FirefoxEnvironment& environment, const char* name)
{
    const auto found = environment.find(name);
    if (found == environment.end() || found->second.empty())
        return std::nullopt;
    return FirefoxAbsolutePath(found->second);
}

std::string Below(const std::string& folder, const char* name)
{
    return (folder == "/" ? folder : folder + "/") + name;
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

bool OwnedByThisUser(const struct stat& status)
{
    return status.st_uid == geteuid();
}

// Whether what the descriptor holds is this user's.
bool HeldByThisUser(int descriptor)
{
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && OwnedByThisUser(status);
}

FirefoxFileStatus OpenStatus(platform::WholeFileResult result)
{
    switch (result) {
    case platform::WholeFileResult::Read:
        return FirefoxFileStatus::Read;
    case platform::WholeFileResult::Missing:
        return FirefoxFileStatus::Missing;
    case platform::WholeFileResult::NotRegular:
        return FirefoxFileStatus::NotRegular;
    case platform::WholeFileResult::TooLarge:
        return FirefoxFileStatus::TooLarge;
    case platform::WholeFileResult::Unreadable:
        break;
    }
    return FirefoxFileStatus::Unreadable;
}

// The file found at the path, in its folder held, read in pieces of which only the keys asked
// for are kept. Where ownOnly is set, the file and its folder must be this user's.
FirefoxFile ReadFound(const platform::SaveTarget& found, const BrowserIniKeys& wanted, bool ownOnly)
{
    FirefoxFile file;
    if (ownOnly && !HeldByThisUser(found.Folder())) {
        file.status = FirefoxFileStatus::OfAnotherUser;
        return file;
    }
    struct stat status {};
    platform::FileDescriptor descriptor;
    file.status =
        OpenStatus(platform::OpenRegularFileAt(found.Folder(), found.Name(), descriptor, status, O_NOFOLLOW));
    if (file.status != FirefoxFileStatus::Read)
        return file;
    if (ownOnly && !OwnedByThisUser(status)) {
        file.status = FirefoxFileStatus::OfAnotherUser;
        return file;
    }
    if (static_cast<unsigned long long>(status.st_size) > kMaxFirefoxFileBytes) {
        file.status = FirefoxFileStatus::TooLarge;
        return file;
    }
    BrowserIniReader reader(wanted);
    file.status = OpenStatus(platform::ReadInPieces(descriptor.Get(), kMaxFirefoxFileBytes,
                                                    [&reader](std::string_view piece) { return reader.Take(piece); }));
    if (file.status == FirefoxFileStatus::Read)
        file.text = reader.Finish();
    return file;
}

// Why what the path names cannot be found, as the status of a file there.
FirefoxFileStatus NotFound(const platform::SaveTarget& found)
{
    if (found.LinkRefused())
        return FirefoxFileStatus::LinkOfAnotherUser;
    if (found.Refusal() == platform::SaveRefusal::LinkToNonRegularFile)
        return FirefoxFileStatus::NotRegular;
    return errno == ENOENT || errno == ENOTDIR ? FirefoxFileStatus::Missing : FirefoxFileStatus::Unreadable;
}

// Whose the folder at the path is, as the status of a file missing in it: Missing where it is
// this user's or not there either.
FirefoxFileStatus MissingIn(const std::string& folder)
{
    platform::SaveTarget found;
    if (!found.FindFolder(AT_FDCWD, folder))
        return found.LinkRefused() ? FirefoxFileStatus::LinkOfAnotherUser : FirefoxFileStatus::Missing;
    return HeldByThisUser(found.Folder()) ? FirefoxFileStatus::Missing : FirefoxFileStatus::OfAnotherUser;
}

// The file at the path, reached through the links the one rule allows only (SaveTarget).
FirefoxFile ReadFile(const std::string& path, const BrowserIniKeys& wanted, bool ownOnly)
{
    platform::SaveTarget found;
    if (found.Find(AT_FDCWD, path))
        return ReadFound(found, wanted, ownOnly);
    FirefoxFile file;
    file.status = NotFound(found);
    // What is missing from another user's folder is his to put there.
    if (ownOnly && file.status == FirefoxFileStatus::Missing)
        file.status = MissingIn(path.substr(0, path.rfind('/') + 1));
    return file;
}

// A file that decides which profile is written: this user's own, in a folder of this user's,
// or missing from a folder of his.
FirefoxFile ReadOwnFirefoxFile(const std::string& path, const BrowserIniKeys& wanted)
{
    return ReadFile(path, wanted, true);
}

}  // namespace

FirefoxEnvironment FirefoxEnvironmentOfThisProcess()
{
    FirefoxEnvironment environment;
    for (const char* name : kVariables) {
        if (const char* value = std::getenv(name))
            environment.emplace(name, value);
    }
    return environment;
}

std::string FirefoxDataFolder(const FirefoxEnvironment& environment)
{
    if (const std::optional<std::string> custom = FolderOf(environment, "MOZ_APP_DATA"))
        return Below(*custom, "");
    const std::optional<std::string> home = FolderOf(environment, "HOME");
    if (!home)
        return {};
    // Firefox keeps using the folder of older releases where anything is there by that name
    // (another program's ~/.mozilla does not count); a user who starts with a current release
    // has the folder below the configuration home instead.
    const std::string legacy = Below(*home, ".mozilla");
    const auto forced = environment.find("MOZ_LEGACY_HOME");
    if (Exists(Below(legacy, "firefox")) || (forced != environment.end() && forced->second.rfind('1', 0) == 0))
        return Below(legacy, "firefox/");
    const std::string config = FolderOf(environment, "XDG_CONFIG_HOME").value_or(Below(*home, ".config"));
    return Below(config, "mozilla/firefox/");
}

std::string FirefoxDataFolder()
{
    return FirefoxDataFolder(FirefoxEnvironmentOfThisProcess());
}

FirefoxFile ReadFirefoxFile(const std::string& path, const BrowserIniKeys& wanted)
{
    return ReadFile(path, wanted, false);
}

bool FindFirefoxProfile(const std::string& installFolder, std::string& directory, RegistrationError* why)
{
    FirefoxProfileChoice choice;
    const FirefoxEnvironment environment = FirefoxEnvironmentOfThisProcess();
    const std::string dataFolder = FirefoxDataFolder(environment);
    if (dataFolder.empty())
        choice.why = RegistrationError::NoHomeFolder;
    else
        choice = ChooseFirefoxProfile({dataFolder, installFolder}, environment, ReadOwnFirefoxFile);
    if (why)
        *why = choice.why;
    directory = choice.directory;
    return choice.why == RegistrationError::None;
}
