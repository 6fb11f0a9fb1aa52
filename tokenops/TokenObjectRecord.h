#pragma once

#include <cstdint>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

// What the token objects list makes of an object's class.
enum TokenObjectKind : int32_t {
    KIND_PUBLIC_KEY = 0,
    KIND_PRIVATE_KEY = 1,
    KIND_SECRET_KEY = 2,
    KIND_CERTIFICATE = 3,
    KIND_DATA = 4,
    KIND_OTHER = 5,
};

// One object that a search of the token found.
struct TokenObjectRecord {
    TokenObjectKind kind = KIND_OTHER;
    wxString label;
    bool isPrivate = false;
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
};

TokenObjectKind KindOfClass(CK_OBJECT_CLASS objectClass);

// The label's bytes as text: UTF-8 when they are valid UTF-8, else ISO 8859-1 (an old
// token's labels); "unspecified" for an empty label.
wxString LabelText(const unsigned char* bytes, size_t length);
