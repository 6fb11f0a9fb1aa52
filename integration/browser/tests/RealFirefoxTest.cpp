#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "integration/browser/FirefoxInstallHash.h"
#include "integration/browser/FirefoxProfile.h"
#include "integration/browser/tests/FirefoxStartupCases.h"
#include "testing/TempRoots.h"
#include "testing/TimeLimits.h"

namespace {

namespace fs = std::filesystem;

// The browser keeps off the network in a network namespace of its own.
constexpr const char* kUnshare = "/usr/bin/unshare";

// firefox-esr as PATH finds it, every link resolved; empty where it is not installed.
std::string InstalledFirefox()
{
    const char* searchPath = std::getenv("PATH");
    const std::string folders = searchPath ? searchPath : "";
    for (size_t begin = 0; begin <= folders.size();) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(begin, end - begin) + "/firefox-esr";
        char resolved[PATH_MAX];
        if (access(candidate.c_str(), X_OK) == 0 && realpath(candidate.c_str(), resolved))
            return resolved;
        begin = end + 1;
    }
    return {};
}

// What the browser did when it started: it locked a profile folder, or showed its profile
// manager (whose page its document loader names in the log), or ended by itself.
struct BrowserStart {
    enum class Outcome { Locked, ProfileManager, Ended, Hung } outcome = Outcome::Hung;
    std::string folder;  // the profile folder it locked
    std::string log;
};

// Whether a running process holds the lock of the file.
bool LockHeld(const fs::path& file)
{
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = fcntl(descriptor, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(descriptor);
    return held;
}

// The first profile folder below the data folder whose lock a running browser holds and that
// counts; empty while there is none.
std::string LockedFolder(const std::string& dataFolder, const std::function<bool(const std::string&)>& counts)
{
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(dataFolder, error)) {
        if (entry.path().filename() == ".parentlock" && LockHeld(entry.path())
            && counts(entry.path().parent_path().string()))
            return entry.path().parent_path().string();
    }
    return {};
}

// Starts the browser headless, as its user would start it, with every place of the user
// (home, configuration, cache, data, runtime and temporary folders) below home, nothing that
// names a profile but the variables given, no network and in a process group of its own; waits
// until it holds the lock of a profile folder that counts or has shown its profile manager,
// then ends it.
BrowserStart StartBrowser(const std::string& program, const std::string& home, const std::string& dataFolder,
                          const FirefoxEnvironment& extra, const std::function<bool(const std::string&)>& counts)
{
    for (const char* folder : {"/config", "/cache", "/data", "/runtime", "/tmp"})
        fs::create_directories(home + folder);
    fs::permissions(home + "/runtime", fs::perms::owner_all);
    const std::string logPath = home + "/browser.log";
    std::vector<std::string> environment = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                            "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
                                            "XDG_RUNTIME_DIR=" + home + "/runtime", "TMPDIR=" + home + "/tmp",
                                            "PATH=/usr/bin:/bin", "MOZ_LOG=DocLoader:5"};
    for (const auto& [name, value] : extra)
        environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const char* const argv[] = {kUnshare, "-rn", program.c_str(), "--headless", "--no-remote", "about:blank", nullptr};
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log < 0 || none < 0 || dup2(none, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(127);
        execve(kUnshare, const_cast<char* const*>(argv), envp.data());
        _exit(127);
    }
    BrowserStart start;
    if (child < 0)
        return start;
    setpgid(child, child);
    const auto deadline = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(120));
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        start.folder = LockedFolder(dataFolder, counts);
        start.log = testing_support::ReadTextFile(logPath);
        if (!start.folder.empty()) {
            start.outcome = BrowserStart::Outcome::Locked;
            break;
        }
        if (start.log.find("chrome://mozapps/content/profile/profileSelection.xhtml") != std::string::npos) {
            start.outcome = BrowserStart::Outcome::ProfileManager;
            break;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            start.outcome = BrowserStart::Outcome::Ended;
            return start;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-child, SIGKILL);
    waitpid(child, &status, 0);
    return start;
}

// Where the browser would show its profile manager rather than make a profile.
bool ShowsProfileManager(RegistrationError why)
{
    return why == RegistrationError::ProfileManagerAtStart || why == RegistrationError::InstallDefaultRemoved
        || why == RegistrationError::InstallDefaultUnknown || why == RegistrationError::NoDefaultProfileToOpen
        || why == RegistrationError::ProfileManagerFromEnvironment;
}

// The real browser, started on each shape of the table, opens the profile that the rule names,
// and where the rule names none, shows its profile manager or makes a new profile as the
// rule's reason says.
TEST(RealFirefox, OpensTheProfileTheRuleNames)
{
    const std::string program = InstalledFirefox();
    if (program.empty())
        GTEST_SKIP() << "firefox-esr is not installed";
    if (testing_support::RunCommand(std::string(kUnshare) + " -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unshare -rn cannot keep the browser off the network here";
    const std::string installFolder = fs::path(program).parent_path().string();
    const std::string hash = FirefoxInstallHash(installFolder);
    int row = 0;
    for (const FirefoxStartupCase& test : FirefoxStartupCases(hash)) {
        SCOPED_TRACE(test.name);
        const std::string home = std::string(std::getenv("HOME")) + "/browser-home-" + std::to_string(row++);
        const std::string data = home + "/.mozilla/firefox/";
        // Every profile holds the databases certutil makes, which the browser does not go by.
        for (const char* folder : kStartupProfiles) {
            fs::create_directories(data + folder);
            ASSERT_EQ(testing_support::RunCommand("certutil -N -d 'sql:" + data + folder + "' --empty-password >/dev/null 2>&1"), 0);
        }
        if (test.profilesIni) {
            ASSERT_TRUE(testing_support::WriteTextFile(data + "profiles.ini", ExpandStartupText(*test.profilesIni, hash, data)));
        }
        if (test.installsIni) {
            ASSERT_TRUE(testing_support::WriteTextFile(data + "installs.ini", ExpandStartupText(*test.installsIni, hash, data)));
        }
        for (const auto& [folder, opener] : test.opened) {
            ASSERT_TRUE(testing_support::WriteTextFile(data + folder + "/compatibility.ini",
                                                       CompatibilityIni(opener == "@OWN@" ? installFolder : opener)));
        }
        FirefoxEnvironment environment;
        for (const auto& [name, value] : test.environment)
            environment[name] = ExpandStartupText(value, hash, data);
        const FirefoxProfileChoice choice = ChooseFirefoxProfile({data, installFolder}, environment, ReadFirefoxFile);
        EXPECT_EQ(choice.why, test.why) << RegistrationErrorText(choice.why);

        const auto existing = [&data](const std::string& locked) {
            return std::any_of(std::begin(kStartupProfiles), std::end(kStartupProfiles),
                               [&](const char* folder) { return locked == data + folder; });
        };
        // Where the browser makes a new profile, it may lock the one it leaves for a moment first.
        const bool makesProfile = choice.why != RegistrationError::None && !ShowsProfileManager(choice.why);
        const BrowserStart start = StartBrowser(program, home, data, environment, [&](const std::string& locked) {
            return !makesProfile || !existing(locked);
        });
        if (choice.why == RegistrationError::None) {
            EXPECT_EQ(start.outcome, BrowserStart::Outcome::Locked) << start.log;
            EXPECT_EQ(start.folder, choice.directory);
        } else if (ShowsProfileManager(choice.why)) {
            EXPECT_EQ(start.outcome, BrowserStart::Outcome::ProfileManager) << start.folder << "\n" << start.log;
        } else {
            EXPECT_EQ(start.outcome, BrowserStart::Outcome::Locked) << start.log;
            EXPECT_FALSE(existing(start.folder)) << "it opened " << start.folder;
        }
        fs::remove_all(home);
    }
}

}  // namespace
