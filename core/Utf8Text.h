#pragma once

#include <cstddef>

#include <wx/string.h>

// Text from outside the program (a file, a store, a token) that should be UTF-8 but may not
// be: the valid part is shown as it is and every stray byte as U+FFFD, so that one bad byte
// never empties the whole text, as wxString::FromUTF8 does.
wxString Utf8TextReplacing(const char* bytes, size_t length);
