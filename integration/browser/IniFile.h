#pragma once

#include <string>

#include "integration/browser/IniDocument.h"

// Profile-string files that people and other programs write, read and written back in the
// encoding they are in: UTF-8 (with or without its byte-order mark) or UTF-16 with its
// byte-order mark. The document always holds UTF-8; a file is written back in its own
// encoding, so every byte the change does not concern comes back as it was.

enum class IniTextEncoding {
    Utf8,
    Utf16Le,
    Utf16Be,
};

enum class IniFileStatus {
    Read,
    Missing,
    NotRegular,  // a folder, FIFO, device or socket
    TooLarge,    // larger than CIniDocument::kMaxBytes
    Unreadable,  // error tells why
    // Not text in an encoding above that comes back byte for byte: NUL bytes without a
    // byte-order mark (UTF-16 without its mark), an odd number of bytes behind a UTF-16 mark.
    UnknownEncoding,
};

struct IniFileRead {
    IniFileStatus status = IniFileStatus::Missing;
    IniTextEncoding encoding = IniTextEncoding::Utf8;
    int error = 0;  // errno of an unreadable file
};

// Reads the file into the document (empty unless the result is Read).
IniFileRead LoadIniFile(const std::string& path, CIniDocument& document);

// The document's text in that encoding, as the file is to hold it.
std::string IniFileBytes(const CIniDocument& document, IniTextEncoding encoding);
