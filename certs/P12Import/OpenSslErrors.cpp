/*
 * Drains the calling thread's OpenSSL error queue, oldest first, into debug log lines that name
 * the step and give each reason's text.
 */
#include "certs/P12Import/OpenSslErrors.h"

#include <openssl/err.h>

#include <wx/log.h>
#include <wx/string.h>

void LogOpenSslErrors(const char* step)
{
    const char* data = nullptr;
    int flags = 0;
    for (unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags); code != 0;
         code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        wxString message = wxString::Format("OpenSSL, %s: %s", step, reason);
        // The extra detail is added only when OpenSSL flags it as text and it is not empty.
        if ((flags & ERR_TXT_STRING) != 0 && data != nullptr && *data != '\0')
            message += wxString::Format(" (%s)", data);
        wxLogDebug("%s", message);
    }
}
