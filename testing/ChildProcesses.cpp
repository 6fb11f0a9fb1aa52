/*
 * Finds this process's live children by name and the files a process holds open, from the system's
 * /proc folders; directory errors are swallowed, so an unreadable folder adds nothing.
 * RunningChildrenNamed reads each entry's stat line, and OpenFilesOf reads one process's
 * descriptor links.
 */
#include "testing/ChildProcesses.h"

#include <filesystem>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "testing/TempRoots.h"

namespace testing_support {

std::vector<pid_t> RunningChildrenNamed(const std::string& name)
{
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        // "pid (name) state parent ...": a name may hold blanks and brackets; the last ')' ends it.
        const std::string stat = ReadTextFile(entry.path().string() + "/stat");
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        // Skips an entry with no bracketed name or nothing after ") ", e.g. a non-process entry.
        // For "42 (my prog) S 17 ..." the name is "my prog" and the rest is "S 17 ...".
        if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size())
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        // A zombie ('Z') has ended but is not yet reaped, so it is not counted as running.
        if (rest >> state >> parent && parent == getpid() && state != 'Z' &&
            stat.compare(open + 1, close - open - 1, name) == 0)
            children.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return children;
}

std::vector<std::string> OpenFilesOf(pid_t process)
{
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", ignored)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ignored);
        if (!target.empty())
            files.push_back(target.string());
    }
    return files;
}

}  // namespace testing_support
