#include "integration/browser/FirefoxProfile.h"

#include <cstdlib>
#include <unistd.h>

#include "integration/browser/BrowserIni.h"
#include "platform/FileDescriptor.h"

namespace {

// The browser reads these files whole however large they are; one larger than this is damage,
// never a list of profiles.
constexpr size_t kMaxFirefoxFileBytes = size_t{8} << 20;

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

FirefoxFile ReadFirefoxFile(const std::string& path)
{
    FirefoxFile file;
    std::string bytes;
    switch (platform::ReadWholeFile(path, bytes, 0, nullptr, kMaxFirefoxFileBytes)) {
    case platform::WholeFileResult::Read:
        file.status = FirefoxFileStatus::Read;
        file.text = BrowserIniText(std::move(bytes));
        break;
    case platform::WholeFileResult::Missing:
        file.status = FirefoxFileStatus::Missing;
        break;
    case platform::WholeFileResult::NotRegular:
        file.status = FirefoxFileStatus::NotRegular;
        break;
    case platform::WholeFileResult::TooLarge:
        file.status = FirefoxFileStatus::TooLarge;
        break;
    case platform::WholeFileResult::Unreadable:
        file.status = FirefoxFileStatus::Unreadable;
        break;
    }
    return file;
}

bool FindFirefoxProfile(const std::string& installFolder, std::string& directory, RegistrationError* why)
{
    FirefoxProfileChoice choice;
    const FirefoxEnvironment environment = FirefoxEnvironmentOfThisProcess();
    const std::string dataFolder = FirefoxDataFolder(environment);
    if (dataFolder.empty())
        choice.why = RegistrationError::NoHomeFolder;
    else
        choice = ChooseFirefoxProfile({dataFolder, installFolder}, environment, ReadFirefoxFile);
    if (why)
        *why = choice.why;
    directory = choice.directory;
    return choice.why == RegistrationError::None;
}
