#include "integration/IniFile.h"

#include <cerrno>

#include "platform/FileDescriptor.h"

IniFileRead ReadIniText(const std::string& path, std::string& text)
{
    IniFileRead read;
    std::string bytes;
    text.clear();
    switch (platform::ReadWholeFile(path, bytes, 0, nullptr, kMaxIniFileBytes)) {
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
        read.error = errno;
        read.status = IniFileStatus::Unreadable;
        return read;
    }
    if (!platform::DecodeTextFile(std::move(bytes), read.encoding, text)) {
        text.clear();
        read.status = IniFileStatus::UnknownEncoding;
        return read;
    }
    read.status = IniFileStatus::Read;
    return read;
}
