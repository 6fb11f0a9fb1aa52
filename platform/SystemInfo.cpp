/*
 * Fills OsVersion from uname, taking the name from the first os-release file that has a
 * PRETTY_NAME line, unquoted, and the kernel's system name when neither has one.
 */
#include "platform/SystemInfo.h"

#include <cstdio>
#include <fstream>
#include <sys/utsname.h>

namespace platform {

namespace {

// os-release values may be quoted, with backslash escapes inside the quotes.
std::string Unquote(const std::string& value)
{
    // Only a value that starts and ends with the same quote is unquoted. A backslash keeps the
    // next character, so "a\"b" gives a"b, but a backslash just before the closing quote is kept
    // as it is.
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return value;
    std::string text;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        text += value[i];
    }
    return text;
}

std::string DistributionName()
{
    // A file that cannot be opened just yields no lines, and the next path is tried.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("PRETTY_NAME=", 0) == 0)
                return Unquote(line.substr(12));
        }
    }
    return {};
}

}  // namespace

bool GetOsVersion(OsVersion& version)
{
    utsname system {};
    if (uname(&system) != 0)
        return false;
    version = OsVersion();
    // Numbers the release does not begin with stay 0, because the struct was reset just before.
    std::sscanf(system.release, "%u.%u", &version.major, &version.minor);
    version.release = system.release;
    version.architecture = system.machine;
    version.name = DistributionName();
    if (version.name.empty())
        version.name = system.sysname;
    return true;
}

}  // namespace platform
