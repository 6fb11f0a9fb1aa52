#pragma once

#include <string>

namespace platform {

// What the version-dependent features and the version report learn about the system.
struct OsVersion {
    unsigned major = 0;        // of the kernel release: every system we run on reports 5 or more
    unsigned minor = 0;
    std::string name;          // the distribution's pretty name, e.g. "Debian GNU/Linux 12 (bookworm)"
    std::string release;       // the kernel release, e.g. "6.1.0-18-amd64"
    std::string architecture;  // e.g. "x86_64"
};

// False only when the kernel cannot be asked; a missing os-release file leaves the kernel's
// own name ("Linux") as the name.
bool GetOsVersion(OsVersion& version);

}  // namespace platform
