/*
 * Overwrites a secret's wide-character buffer in place before emptying it. Hand-over swaps strings
 * instead of copying, wiping the destination's old text first.
 */
#include "shell/SecretText.h"

#include <openssl/crypto.h>

static_assert(wxUSE_UNICODE_WCHAR, "the text's own characters are reachable only when it stores wide characters");

void WipeText(wxString& text)
{
    if (!text.empty())
        OPENSSL_cleanse(const_cast<wchar_t*>(text.wc_str()), text.length() * sizeof(wchar_t));
    text.clear();
}

void HandOverSecret(wxString& source, wxString& destination)
{
    WipeText(destination);
    destination.swap(source);
}
