#pragma once

#include <string>

// Asks Brisquet, the registrar beside this program, to install ("DoInstallInBrowser") or
// uninstall ("DoUninstallFromBrowser") our module for the browser at this path. True only
// when it answers with success; a registrar that is missing, dies, hangs or answers nonsense
// is a false result, never a hang or a crash of ours. failure, when given, receives the text of
// a "FAILED: " reply (which names the reason); it is empty when there was no such reply.
bool RunBrowserHelper(const std::string& command, const std::string& browserPath, std::string* failure = nullptr);

// The same with the registrar's program and the longest wait for each piece of its reply given.
bool RunBrowserHelperProgram(const std::string& program, const std::string& command, const std::string& browserPath,
                             int timeoutMs, std::string* failure = nullptr);

// Whether a reply counts as success: at least eight bytes, the first eight of "SUCCEEDED: ".
bool IsSuccessReply(const std::string& reply);
