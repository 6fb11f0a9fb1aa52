/*
 * Sends the registrar's single reply to standard output. A file-wide flag is set by whichever of
 * ReportSuccess or ReportFailure runs first, and that call prints its protocol prefix and
 * formatted text. Every later report returns without output, and HasReported lets callers see
 * whether a reply went out.
 */
#include "registrar/RegistrarReport.h"

#include <cstdarg>
#include <cstdio>

#include "integration/browser/BrowserProtocol.h"

namespace {

bool g_reported = false;

void Report(const char* prefix, const char* format, va_list arguments)
{
    if (g_reported)
        return;
    g_reported = true;
    std::fputs(prefix, stdout);
    // The va_list belongs to the caller and is used here only once; va_end stays with the function
    // that called va_start.
    std::vfprintf(stdout, format, arguments);
}

}  // namespace

void ReportSuccess(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Report(browser_protocol::kSucceeded, format, arguments);
    va_end(arguments);
}

void ReportFailure(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Report(browser_protocol::kFailed, format, arguments);
    va_end(arguments);
}

bool HasReported()
{
    return g_reported;
}
