#include "integration/browser/BrowserHelper.h"

#include "integration/browser/BrowserProtocol.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace {

// Registering a module takes NSS a moment; a registrar still silent after this long is stuck.
constexpr int kReplyTimeoutMs = 30000;
constexpr size_t kComparedPrefix = 8;

bool WriteRequest(int descriptor, const std::string& command, const std::string& browserPath)
{
    const std::string request = std::to_string(browser_protocol::kVersion) + "\n" + command + "\n" + browserPath + "\n";
    return platform::WriteAll(descriptor, request);
}

// The text of a "FAILED: " reply; empty for any other.
std::string FailureText(const std::string& reply)
{
    const std::string failed = browser_protocol::kFailed;
    return reply.compare(0, failed.size(), failed) == 0 ? reply.substr(failed.size()) : std::string();
}

}  // namespace

bool IsSuccessReply(const std::string& reply)
{
    return reply.size() >= kComparedPrefix && reply.compare(0, kComparedPrefix, browser_protocol::kSucceeded, kComparedPrefix) == 0;
}

bool RunBrowserHelperProgram(const std::string& program, const std::string& command, const std::string& browserPath,
                             int timeoutMs, std::string* failure)
{
    if (failure)
        failure->clear();
    // A line end inside the path would make the registrar read another request than ours.
    if (browserPath.find_first_of("\r\n") != std::string::npos || command.find_first_of("\r\n") != std::string::npos)
        return false;
    platform::PipedChild child;
    if (!platform::SpawnWithPipes(program, child)) {
        platform::ReleaseChild(child.pid, false);
        return false;
    }
    // The registrar reads at most its three lines; a failed write only means it answered early.
    WriteRequest(child.input.Get(), command, browserPath);
    child.input.Close();
    std::string reply;
    const bool complete = platform::ReadUntilEnd(child.output.Get(), browser_protocol::kReplyLimit, timeoutMs, reply);
    platform::ReleaseChild(child.pid, !complete);
    const bool succeeded = complete && IsSuccessReply(reply);
    if (complete && !succeeded && failure)
        *failure = FailureText(reply);
    return succeeded;
}

bool RunBrowserHelper(const std::string& command, const std::string& browserPath, std::string* failure)
{
    const std::string folder = platform::ProgramDirectory();
    if (folder.empty()) {
        if (failure)
            failure->clear();
        return false;
    }
    return RunBrowserHelperProgram(folder + "/brisquet", command, browserPath, kReplyTimeoutMs, failure);
}
