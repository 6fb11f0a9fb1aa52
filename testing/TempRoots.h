#pragma once

#include <optional>
#include <string>

namespace testing_support {

// Points the machine, user and runtime roots of this process, and the folders browsers are
// looked for in, at fresh temporary folders, so that no test ever touches the real machine
// state or the user's home, nor finds a browser installed on the machine; and removes them
// again when the object dies.
class TempRoots {
public:
    TempRoots();
    ~TempRoots();
    TempRoots(const TempRoots&) = delete;
    TempRoots& operator=(const TempRoots&) = delete;

    const std::string& Base() const { return m_base; }
    std::string MachineRoot() const { return m_base + "/machine"; }
    std::string UserRoot() const { return m_base + "/config/kestrova"; }
    std::string RuntimeRoot() const { return m_base + "/runtime"; }
    // Where the toolkit keeps the files it shares with other programs (the recently used files): a
    // home has it before any program runs, and the toolkit writes there without making it.
    std::string DataHome() const { return m_base + "/.local/share"; }
    // The one folder browsers are looked for in; nothing is there until a test puts it there.
    std::string BrowserFolder() const { return m_base + "/system-browsers"; }

private:
    std::string m_base;
    std::optional<std::string> m_previousOwner;
};

// Writes a file, creating its folders; returns false when it cannot.
bool WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);

// Runs a shell command line of the test's own making; returns its exit status.
int RunCommand(const std::string& commandLine);

}  // namespace testing_support
