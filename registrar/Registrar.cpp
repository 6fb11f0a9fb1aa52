#include "registrar/Registrar.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>
#include <string>

#include "integration/browser/BrowserProtocol.h"
#include "integration/browser/ModuleRegistration.h"
#include "registrar/RegistrarReport.h"
#include "registrar/RequestLine.h"

namespace {

constexpr const char* kLineTooLong = "the request line is too long";
constexpr const char* kLineWithNul = "the request line holds a NUL";

// One line of the request; reported and false when it does not fit its buffer, or when it
// holds a NUL, which would end the text a comparison sees before the line ends.
bool ReadCheckedLine(FILE* input, size_t bufferSize, std::string& line)
{
    if (!ReadRequestLine(input, bufferSize, line)) {
        ReportFailure("%s", kLineTooLong);
        return false;
    }
    if (line.find('\0') != std::string::npos) {
        ReportFailure("%s", kLineWithNul);
        return false;
    }
    return true;
}

// The browser's path: an absolute path on one line. A relative one would make the soft-token
// search depend on the folder we were started in. False, with the reason, when it is none.
bool ReadBrowserPath(FILE* input, std::string& path, RegistrationError& why)
{
    why = RegistrationError::PathNotAbsolute;
    return ReadCheckedLine(input, browser_protocol::kPathLineBuffer, path) && !path.empty() && path.front() == '/'
        && path.find('\r') == std::string::npos;
}

// The number at the start of the line, after optional blanks and a sign; 0 when there is none.
long ReadVersion(const std::string& line)
{
    errno = 0;
    const long version = std::strtol(line.c_str(), nullptr, 10);
    return errno == ERANGE ? LONG_MAX : version;
}

}  // namespace

int HandleInstallCommand(FILE* input)
{
    std::string path;
    RegistrationError why = RegistrationError::None;
    if (ReadBrowserPath(input, path, why) && InstallInFirefoxProfile(path, &why)) {
        ReportSuccess("Installed in the browser at %s", path.c_str());
        return 0;
    }
    ReportFailure("%s", RegistrationFailureText(true, path, why).c_str());
    return 1;
}

int HandleUninstallCommand(FILE* input)
{
    std::string path;
    RegistrationError why = RegistrationError::None;
    if (ReadBrowserPath(input, path, why) && UninstallFromFirefoxProfile(path, &why))
        return 0;
    ReportFailure("%s", RegistrationFailureText(false, path, why).c_str());
    return 1;
}

int RunRegistrar(FILE* input)
{
    int status = 1;
    std::string line;
    if (!ReadCheckedLine(input, browser_protocol::kVersionLineBuffer, line)) {
        // Reported.
    } else if (const long version = ReadVersion(line); version != browser_protocol::kVersion) {
        ReportFailure("version mismatch %ld got instead of %d", version, browser_protocol::kVersion);
    } else if (!ReadCheckedLine(input, browser_protocol::kCommandLineBuffer, line)) {
        // Reported.
    } else if (strcasecmp(line.c_str(), browser_protocol::kInstallCommand) == 0) {
        status = HandleInstallCommand(input);
    } else if (strcasecmp(line.c_str(), browser_protocol::kUninstallCommand) == 0) {
        status = HandleUninstallCommand(input);
    } else {
        ReportFailure("%s is not an understood function", line.c_str());
    }
    if (!HasReported()) {
        if (status == 0)
            ReportSuccess("good");
        else
            ReportFailure("bad");
    }
    return status;
}
