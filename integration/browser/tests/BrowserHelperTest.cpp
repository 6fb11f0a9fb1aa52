/*
 * Tests the exchange with a registrar program. IsSuccessReply decides on a reply's text alone.
 * RunBrowserHelperProgram writes a request to a program's standard input, reads its reply, and
 * waits at most the given number of milliseconds. Each test writes small shell scripts into the
 * home folder with StubRegistrar and runs them as the registrar. This puts the request they
 * receive, and the replies, exits and hangs they give, under the test's control.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "integration/browser/BrowserHelper.h"
#include "integration/browser/BrowserProtocol.h"
#include "testing/TempRoots.h"
#include "testing/TimeLimits.h"

namespace {

// A stand-in registrar: a shell script of the test's own.
std::string StubRegistrar(const std::string& name, const std::string& body)
{
    // The script goes in HOME under an absolute path, since a bare name such as "ok" must fail, as
    // the last case of the dying-registrar test expects.
    const std::string path = std::string(std::getenv("HOME")) + "/" + name;
    testing_support::WriteTextFile(path, "#!/bin/sh\n" + body);
    // Read, write and execute for the owner only; without execute the script could not be started,
    // and every test below would fail for that reason instead of the one it checks.
    chmod(path.c_str(), 0700);
    return path;
}

// Sixty seconds passed through HangLimit: far longer than a working exchange needs, so only a
// registrar that really hangs would reach it.
constexpr int kGenerousTimeoutMs = testing_support::HangLimit(std::chrono::milliseconds(60000)).count();

TEST(BrowserHelper, OnlyRepliesStartingLikeSucceededCount)
{
    // A reply counts when its start reads "SUCCEEDE": those eight letters alone succeed, "SUCCEED"
    // is one short and fails, and letter case matters.
    const struct {
        const char* reply;
        bool success;
    } cases[] = {
        {"SUCCEEDED: good", true}, {"SUCCEEDED: Installed in the browser at /x", true}, {"SUCCEEDE", true},
        {"FAILED: bad", false},    {"", false},                                         {"SUCCEED", false},
        {"succeeded: good", false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(IsSuccessReply(test.reply), test.success) << test.reply;
}

TEST(BrowserHelper, RequestIsThreeLinesAndTheReplyDecides)
{
    const std::string request = std::string(std::getenv("HOME")) + "/request.txt";
    const std::string succeeding = StubRegistrar("ok", "cat > '" + request + "'\nprintf 'SUCCEEDED: good'\n");
    // The path holds UTF-8 bytes beyond ASCII, which must reach the registrar unchanged.
    EXPECT_TRUE(RunBrowserHelperProgram(succeeding, browser_protocol::kInstallCommand, "/opt/f\xc3\xbcr/firefox",
                                        kGenerousTimeoutMs));
    // The request is three lines, each ended by a line end: "1", the command's name, then the
    // browser's path.
    EXPECT_EQ(testing_support::ReadTextFile(request), "1\nDoInstallInBrowser\n/opt/f\xc3\xbcr/firefox\n");

    // Reads the request, then answers FAILED with exit status 1, so the call must give false.
    const std::string failing = StubRegistrar("no", "cat >/dev/null\nprintf 'FAILED: bad'\nexit 1\n");
    EXPECT_FALSE(RunBrowserHelperProgram(failing, browser_protocol::kUninstallCommand, "/x/firefox", kGenerousTimeoutMs));
}

TEST(BrowserHelper, RegistrarThatDiesOrIsMissingIsAFailureWithoutAHang)
{
    // Each of these must give false without waiting out the timeout: a script that kills itself
    // with signal 9, one that exits 0 with no reply, one whose reply stops at "SUCCEE", a path
    // with no file, and a bare name.
    const std::string killed = StubRegistrar("killed", "kill -9 $$\n");
    EXPECT_FALSE(RunBrowserHelperProgram(killed, browser_protocol::kInstallCommand, "/x/firefox", kGenerousTimeoutMs));
    const std::string silent = StubRegistrar("silent", "exit 0\n");
    EXPECT_FALSE(RunBrowserHelperProgram(silent, browser_protocol::kInstallCommand, "/x/firefox", kGenerousTimeoutMs));
    const std::string shortReply = StubRegistrar("short", "printf 'SUCCEE'\n");
    EXPECT_FALSE(RunBrowserHelperProgram(shortReply, browser_protocol::kInstallCommand, "/x/firefox", kGenerousTimeoutMs));
    EXPECT_FALSE(RunBrowserHelperProgram(std::string(std::getenv("HOME")) + "/missing", browser_protocol::kInstallCommand,
                                         "/x/firefox", kGenerousTimeoutMs));
    EXPECT_FALSE(RunBrowserHelperProgram("ok", browser_protocol::kInstallCommand, "/x/firefox", kGenerousTimeoutMs));
}

TEST(BrowserHelper, RegistrarThatNeverAnswersIsStoppedAfterTheWait)
{
    // Reads nothing and answers nothing: only the wait can end the exchange.
    const std::string stuck = StubRegistrar("stuck", "exec sleep 600\n");
    // Half a second against a 600-second sleep: the call must stop the script and return false
    // long before the sleep ends.
    EXPECT_FALSE(RunBrowserHelperProgram(stuck, browser_protocol::kInstallCommand, "/x/firefox", 500));
}

TEST(BrowserHelper, PathWithALineEndIsNotSent)
{
    const std::string request = std::string(std::getenv("HOME")) + "/request.txt";
    const std::string succeeding = StubRegistrar("ok", "cat > '" + request + "'\nprintf 'SUCCEEDED: good'\n");
    // This registrar answers success whenever it runs, so a false result shows that a path holding
    // LF or CR is refused. An LF would otherwise add a line, here "DoUninstall", to the three-line
    // request.
    EXPECT_FALSE(RunBrowserHelperProgram(succeeding, browser_protocol::kInstallCommand, "/x/firefox\nDoUninstall",
                                         kGenerousTimeoutMs));
    EXPECT_FALSE(RunBrowserHelperProgram(succeeding, browser_protocol::kInstallCommand, "/x/fire\rfox",
                                         kGenerousTimeoutMs));
}

}  // namespace
