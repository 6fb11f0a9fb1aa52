/*
 * Reads a profile-string file in whatever encoding it holds and loads it, decoded to UTF-8, into a
 * CIniDocument, saying why when it cannot. The encoding found is returned so the caller can write
 * the file back in it.
 */
#include "integration/browser/IniFile.h"

#include <cerrno>

#include "platform/FileDescriptor.h"

IniFileRead LoadIniFile(const std::string& path, CIniDocument& document)
{
    IniFileRead read;
    std::string bytes;
    // Emptied first, so every early return leaves the document empty and not holding an earlier
    // file.
    document.Parse(std::string());
    switch (platform::ReadWholeFile(path, bytes, 0, nullptr, CIniDocument::kMaxBytes)) {
    case platform::WholeFileResult::Read:
        break;
    case platform::WholeFileResult::Missing:
        // The default result already has status Missing.
        return read;
    case platform::WholeFileResult::NotRegular:
        read.status = IniFileStatus::NotRegular;
        return read;
    case platform::WholeFileResult::TooLarge:
        read.status = IniFileStatus::TooLarge;
        return read;
    case platform::WholeFileResult::Unreadable:
        // Copied at once, before any later call can change errno.
        read.error = errno;
        read.status = IniFileStatus::Unreadable;
        return read;
    }
    std::string text;
    if (!platform::DecodeTextFile(std::move(bytes), read.encoding, text)) {
        read.status = IniFileStatus::UnknownEncoding;
        return read;
    }
    read.status = IniFileStatus::Read;
    document.Parse(std::move(text));
    return read;
}
