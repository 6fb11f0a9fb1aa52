/*
 * Reads a profile-string file whole, up to kMaxIniFileBytes, and decodes it to UTF-8 while
 * recording its encoding so it can be written back in that encoding. Each failure has its own
 * status, and text stays empty on every outcome but Read.
 */
#include "integration/IniFile.h"

#include <cerrno>

#include "platform/FileDescriptor.h"

IniFileRead ReadIniText(const std::string& path, std::string& text, int folder)
{
    IniFileRead read;
    std::string bytes;
    text.clear();
    // Links are refused only inside a held-open folder. A missing file returns the default status,
    // Missing.
    switch (platform::ReadWholeFileAt(folder, path, bytes, folder == AT_FDCWD ? 0 : O_NOFOLLOW, nullptr,
                                      kMaxIniFileBytes)) {
    case platform::WholeFileResult::Read:
        break;
    case platform::WholeFileResult::Missing:
        return read;
    case platform::WholeFileResult::NotRegular:
        read.status = IniFileStatus::NotRegular;
        return read;
    case platform::WholeFileResult::TooLarge:
        read.status = IniFileStatus::TooLarge;
        return read;
    case platform::WholeFileResult::Unreadable:
        // errno is taken at once, before any later call can change it.
        read.error = errno;
        read.status = IniFileStatus::Unreadable;
        return read;
    }
    // On failure the buffer may hold partial output, so it is cleared again.
    if (!platform::DecodeTextFile(std::move(bytes), read.encoding, text)) {
        text.clear();
        read.status = IniFileStatus::UnknownEncoding;
        return read;
    }
    read.status = IniFileStatus::Read;
    return read;
}
