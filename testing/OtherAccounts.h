#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testing_support {

// Lets other accounts pass through the folders from the test's home down to the folder that
// holds this one, as long as it lives; their modes are put back then.
class PassageTo {
public:
    explicit PassageTo(const std::string& folder);
    ~PassageTo();
    PassageTo(const PassageTo&) = delete;
    PassageTo& operator=(const PassageTo&) = delete;

private:
    std::vector<std::pair<std::string, unsigned>> m_modes;
};

// Runs body in a child process that has given up root for the user, with these groups (the
// first its own); the child's exit status is body's result, 100 when it could not become the
// user, 1000 plus the signal that ended it.
int RunAsAccount(uid_t user, const std::vector<gid_t>& groups, const std::function<int()>& body);

}  // namespace testing_support
