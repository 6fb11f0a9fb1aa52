#pragma once

#include <cstddef>

// The line protocol between Trevalo and Brisquet: three lines in (version, command, the
// browser's path), one reply out, starting with one of the two prefixes.
namespace browser_protocol {

constexpr int kVersion = 1;
constexpr const char* kInstallCommand = "DoInstallInBrowser";
constexpr const char* kUninstallCommand = "DoUninstallFromBrowser";
constexpr const char* kSucceeded = "SUCCEEDED: ";
constexpr const char* kFailed = "FAILED: ";

// The longest reply the client reads.
constexpr size_t kReplyLimit = 512;
// Line buffers of the registrar, terminator included.
constexpr size_t kVersionLineBuffer = 512;
constexpr size_t kCommandLineBuffer = 52;
constexpr size_t kPathLineBuffer = 260;

}  // namespace browser_protocol
