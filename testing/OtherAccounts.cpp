/*
 * Lets tests run code as another user. PassageTo adds search permission to the test's folders for
 * as long as it lives, and RunAsAccount forks a child that gives up root before running the body.
 */
#include "testing/OtherAccounts.h"

#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

PassageTo::PassageTo(const std::string& folder)
{
    const std::filesystem::path home = std::getenv("HOME");
    // Walks from the folder's parent up to HOME, HOME included, and skips any step that cannot be
    // read with stat.
    for (std::filesystem::path step = std::filesystem::path(folder).parent_path();
         step != home.parent_path() && !step.empty();
         step = step.parent_path()) {
        struct stat status {};
        if (stat(step.c_str(), &status) != 0)
            continue;
        m_modes.emplace_back(step.string(), status.st_mode & 07777);
        chmod(step.c_str(), (status.st_mode & 07777) | 0111);
    }
}

PassageTo::~PassageTo()
{
    for (const auto& [path, mode] : m_modes)
        chmod(path.c_str(), mode);
}

int RunAsAccount(uid_t user, const std::vector<gid_t>& groups, const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // The groups and gid are changed before setuid, because once root is given up the child
        // can no longer change them.
        if (groups.empty() || setgroups(groups.size(), groups.data()) != 0 || setgid(groups.front()) != 0 ||
            setuid(user) != 0)
            _exit(100);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace testing_support
