/*
 * Makes each test start from the process state that the test before it found. A gtest listener
 * records the environment and working folder when a test starts. When it ends, the listener runs
 * the registered resets in the order they were registered, removes the test's files from the
 * roots, and puts the environment and folder back.
 */
#include "testing/TestIsolation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

std::vector<std::function<void()>>& Resets()
{
    // A function-local static exists by the time AtEachTestEnd is first called, even from another
    // file's static initialiser, which runs before main.
    static std::vector<std::function<void()>> resets;
    return resets;
}

std::map<std::string, std::string> Environment()
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

// Variables a test added are unset first; then every variable it had at the start is set back to
// its old value.
void RestoreEnvironment(const std::map<std::string, std::string>& was)
{
    for (const auto& [name, value] : Environment())
        if (was.find(name) == was.end())
            unsetenv(name.c_str());
    for (const auto& [name, value] : was)
        setenv(name.c_str(), value.c_str(), 1);
}

// The runtime root keeps the locks and events of objects that may outlive a test by design
// (the display's session); everything else a test made goes.
void RemoveTestFiles(const TempRoots& roots)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(roots.Base(), ignored))
        if (entry.path() != roots.RuntimeRoot())
            std::filesystem::remove_all(entry.path(), ignored);
    // The roots' own folders are made again, empty, because later tests and the toolkit expect
    // them to exist.
    std::filesystem::create_directories(roots.MachineRoot(), ignored);
    std::filesystem::create_directories(roots.UserRoot(), ignored);
    std::filesystem::create_directories(roots.DataHome(), ignored);
}

class Isolation : public ::testing::EmptyTestEventListener {
public:
    explicit Isolation(const TempRoots& roots) : m_roots(roots) {}

    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_environment = Environment();
        m_directory = std::filesystem::current_path(m_ignored);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Resets run before the files go, since the state they drop may still use those files.
        for (const auto& reset : Resets())
            reset();
        RemoveTestFiles(m_roots);
        RestoreEnvironment(m_environment);
        std::filesystem::current_path(m_directory, m_ignored);
    }

private:
    // A reference, so the roots given to IsolateEachTest must outlive every test run.
    const TempRoots& m_roots;
    std::map<std::string, std::string> m_environment;
    std::filesystem::path m_directory;
    std::error_code m_ignored;
};

}  // namespace

// gtest takes ownership of the appended listener and deletes it itself.
void IsolateEachTest(const TempRoots& roots)
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new Isolation(roots));
}

void AtEachTestEnd(std::function<void()> reset)
{
    Resets().push_back(std::move(reset));
}

}  // namespace testing_support
