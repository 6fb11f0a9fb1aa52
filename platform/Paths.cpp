/*
 * Derives the program's folders from environment variables with fixed fallbacks, and finds the
 * running program and the user through /proc and the password database. Each call reads the
 * environment afresh, and nothing is cached. RuntimeRoot also creates its folder and then checks
 * who owns it.
 */
#include "platform/Paths.h"

#include <climits>
#include <iterator>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so NAME= falls back as well.
    return value && *value ? std::string(value) : fallback;
}

std::string HomeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    const passwd* entry = getpwuid(getuid());
    // Falls back to "/" when neither HOME nor the password entry gives a home.
    return entry && entry->pw_dir ? entry->pw_dir : "/";
}

// Where this system's packages put Firefox when it is not on the search path.
const char* const kPackagedFirefoxFolders[] = {"/usr/lib/firefox", "/usr/lib/firefox-esr"};

void AppendAbsoluteFolders(const std::string& list, std::vector<std::string>& folders)
{
    // Looping while start <= size yields a final empty piece after a trailing ':'. Empty and
    // relative pieces are skipped: "/usr/bin::bin:" gives only "/usr/bin".
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start && list[start] == '/')
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

std::string MachineRoot()
{
    return EnvOr("KESTROVA_MACHINE_ROOT", "/var/lib/kestrova");
}

std::string UserRoot()
{
    return EnvOr("XDG_CONFIG_HOME", HomeDirectory() + "/.config") + "/kestrova";
}

std::string RuntimeRoot()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string root = runtime && *runtime ? std::string(runtime) + "/kestrova"
                                                 : "/tmp/kestrova-" + std::to_string(getuid());
    // A failure here is not checked, since an existing folder passes the checks below just as a
    // new one does.
    mkdir(root.c_str(), 0700);
    // The fallback lives in a folder every user can write: someone else may have made it
    // first, to read our events or take our single-instance lock.
    struct stat info {};
    // lstat rejects a symbolic link planted at the path instead of following it. The folder must
    // be a directory owned by this user with no group or other permission bits.
    if (lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0)
        return {};
    return root;
}

std::vector<std::string> BrowserFolders()
{
    std::vector<std::string> folders;
    // A set but empty variable still takes this branch and gives no folders; PATH is then not
    // looked at.
    if (const char* own = std::getenv("KESTROVA_BROWSER_PATH")) {
        AppendAbsoluteFolders(own, folders);
        return folders;
    }
    if (const char* path = std::getenv("PATH"))
        AppendAbsoluteFolders(path, folders);
    folders.insert(folders.end(), std::begin(kPackagedFirefoxFolders), std::end(kPackagedFirefoxFolders));
    return folders;
}

std::string ProgramPath()
{
    char path[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string ProgramDirectory()
{
    const std::string program = ProgramPath();
    // With no '/' (an empty path included), substr takes the whole string, so an empty path stays
    // empty.
    return program.substr(0, program.find_last_of('/'));
}

std::string UserName()
{
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_name ? entry->pw_name : std::to_string(getuid());
}

}  // namespace platform
