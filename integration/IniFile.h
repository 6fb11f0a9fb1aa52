#pragma once

#include <cstddef>
#include <fcntl.h>
#include <string>

#include "platform/TextEncoding.h"

// Profile-string files that people and other programs write, read and written back in the
// encoding they are in: UTF-8 (with or without its byte-order mark) or UTF-16 with its
// byte-order mark. The document always holds UTF-8; a file is written back in its own
// encoding, so every byte the change does not concern comes back as it was.

using IniTextEncoding = platform::TextFileEncoding;

// Far beyond any real profile-string file; a larger one is damage, not text to read.
constexpr size_t kMaxIniFileBytes = size_t{8} << 20;

enum class IniFileStatus {
    Read,
    Missing,
    NotRegular,  // a folder, FIFO, device or socket
    TooLarge,    // larger than kMaxIniFileBytes
    Unreadable,  // error tells why
    // Not text in an encoding above that comes back byte for byte (platform::DecodeTextFile).
    UnknownEncoding,
};

struct IniFileRead {
    IniFileStatus status = IniFileStatus::Missing;
    IniTextEncoding encoding = IniTextEncoding::Utf8;
    int error = 0;  // errno of an unreadable file
};

// Reads the file's text, decoded to UTF-8 (empty unless the result is Read). Given a folder
// held open (not AT_FDCWD), the path is a name in it, and a link there is not followed.
IniFileRead ReadIniText(const std::string& path, std::string& text, int folder = AT_FDCWD);
