#include "integration/browser/FirefoxProfile.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return entry->pw_dir;
    return {};
}

}  // namespace

FirefoxFile ReadFirefoxFile(const std::string& path)
{
    FirefoxFile file;
    const IniFileRead read = ReadIniText(path, file.text);
    file.status = read.status == IniFileStatus::Read && read.encoding == IniTextEncoding::Utf16Be
        ? IniFileStatus::UnknownEncoding
        : read.status;
    return file;
}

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
    FirefoxProfileChoice choice;
    const std::string dataFolder = FirefoxDataFolder();
    if (dataFolder.empty())
        choice.why = RegistrationError::NoHomeFolder;
    else
        choice = ChooseFirefoxProfile({HomeFolder(), dataFolder, installFolder}, ReadFirefoxFile);
    if (why)
        *why = choice.why;
    directory = choice.directory;
    return choice.why == RegistrationError::None;
}
