// Linked into every fuzz target. The code under test logs why an input fails, for whoever
// looks into a file that will not import; a fuzzer feeds it nothing but such inputs, so each
// one would log its reasons (dozens of lines for a PKCS #12 file), bury libFuzzer's report
// and slow the run. Crashes, sanitizer reports and leaks are reported all the same.
#include <wx/log.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxLog::EnableLogging(false);
    return 0;
}
