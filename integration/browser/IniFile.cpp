#include "integration/browser/IniFile.h"

#include <cerrno>

#include "platform/FileDescriptor.h"
#include "platform/TextEncoding.h"

namespace {

bool StartsWith(const std::string& bytes, const char* mark)
{
    return bytes.compare(0, 2, mark, 2) == 0;
}

// The other byte order of UTF-16, or back.
std::string SwappedPairs(std::string bytes)
{
    for (size_t at = 0; at + 1 < bytes.size(); at += 2)
        std::swap(bytes[at], bytes[at + 1]);
    return bytes;
}

std::string Utf16LeBytes(const std::string& utf8)
{
    const std::vector<uint8_t> utf16 = platform::Utf16LeFromUtf8KeepingBytes(utf8);
    return std::string(utf16.begin(), utf16.end());
}

// UTF-16 as UTF-8 when the text comes back to the same bytes; false otherwise.
bool DecodeUtf16(const std::string& bytes, IniTextEncoding encoding, std::string& text)
{
    if (bytes.size() % 2 != 0)
        return false;
    const std::string little = encoding == IniTextEncoding::Utf16Be ? SwappedPairs(bytes) : bytes;
    text = platform::Utf8KeepingBytesFromUtf16Le(reinterpret_cast<const uint8_t*>(little.data()), little.size());
    return Utf16LeBytes(text) == little;
}

}  // namespace

IniFileRead LoadIniFile(const std::string& path, CIniDocument& document)
{
    IniFileRead read;
    std::string bytes;
    document.Parse(std::string());
    switch (platform::ReadWholeFile(path, bytes, 0, nullptr, CIniDocument::kMaxBytes)) {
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
    read.status = IniFileStatus::UnknownEncoding;
    std::string text;
    if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
        read.encoding = bytes[0] == '\xFF' ? IniTextEncoding::Utf16Le : IniTextEncoding::Utf16Be;
        if (!DecodeUtf16(bytes, read.encoding, text))
            return read;
    } else if (bytes.find('\0') == std::string::npos) {
        text = std::move(bytes);
    } else {
        return read;
    }
    read.status = IniFileStatus::Read;
    document.Parse(std::move(text));
    return read;
}

std::string IniFileBytes(const CIniDocument& document, IniTextEncoding encoding)
{
    switch (encoding) {
    case IniTextEncoding::Utf16Le:
        return Utf16LeBytes(document.Text());
    case IniTextEncoding::Utf16Be:
        return SwappedPairs(Utf16LeBytes(document.Text()));
    case IniTextEncoding::Utf8:
        break;
    }
    return document.Text();
}
