#include "core/MaskCharacter.h"

#include "platform/SystemInfo.h"

wchar_t GetMaskCharacter()
{
    // Every system the program runs on draws the circle; only a system that cannot report
    // its version at all gets the plain asterisk.
    static const wchar_t mask = [] {
        platform::OsVersion version;
        return platform::GetOsVersion(version) ? L'\u25CF' : L'*';
    }();
    return mask;
}
