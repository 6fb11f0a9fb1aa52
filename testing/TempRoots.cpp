#include "testing/TempRoots.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Names the roots' folder and the process that made it, for the processes it starts.
constexpr const char* kRootsOwner = "KESTROVA_TEST_ROOTS_OWNER";

// A death test runs its statement in a child process that ends without unwinding, so the
// child's roots are never removed by their own object: they go inside the roots of the
// process that started the child, which removes them with its own.
std::filesystem::path FolderForRoots()
{
    if (const char* owner = std::getenv(kRootsOwner)) {
        std::istringstream fields(owner);
        long pid = 0;
        std::string folder;
        std::error_code ec;
        if (fields >> pid && std::getline(fields >> std::ws, folder) && pid != getpid() &&
            std::filesystem::is_directory(folder, ec))
            return folder;
    }
    return std::filesystem::temp_directory_path();
}

}  // namespace

TempRoots::TempRoots()
{
    std::string pattern = (FolderForRoots() / "kestrova-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_base = pattern;
    if (const char* owner = std::getenv(kRootsOwner))
        m_previousOwner = owner;
    setenv(kRootsOwner, (std::to_string(getpid()) + " " + m_base).c_str(), 1);
    std::filesystem::create_directories(MachineRoot());
    std::filesystem::create_directories(UserRoot());
    std::filesystem::create_directories(RuntimeRoot());
    std::filesystem::create_directories(DataHome());
    std::filesystem::permissions(RuntimeRoot(), std::filesystem::perms::owner_all);
    setenv("KESTROVA_MACHINE_ROOT", MachineRoot().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_base + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", RuntimeRoot().c_str(), 1);
    setenv("HOME", m_base.c_str(), 1);
    setenv("KESTROVA_BROWSER_PATH", BrowserFolder().c_str(), 1);
    // Variables of the user's environment that would move Firefox's profiles elsewhere or choose
    // one of them for it.
    for (const char* browserVariable : {"MOZ_APP_DATA", "MOZ_LEGACY_HOME", "MOZ_LEGACY_PROFILES", "XRE_PROFILE_PATH",
                                        "XRE_RESTART_TO_PROFILE_MANAGER", "MOZ_RESET_PROFILE_RESTART"})
        unsetenv(browserVariable);
    // The toolkit's settings stay in the process: no test writes the user's, and none prints
    // the settings store's warnings where no session bus runs.
    setenv("GSETTINGS_BACKEND", "memory", 1);
}

TempRoots::~TempRoots()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_base, ignored);
    if (m_previousOwner)
        setenv(kRootsOwner, m_previousOwner->c_str(), 1);
    else
        unsetenv(kRootsOwner);
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int RunCommand(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
