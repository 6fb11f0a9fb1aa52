#include "core/FileWrapper.h"

#include <climits>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kLinePiece = 1023;
constexpr wchar_t kReplacement = 0xFFFD;

// The length a UTF-8 sequence announces by its first byte; 0 for a byte no sequence starts with.
size_t AnnouncedLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed sequence at bytes[at], or 0 (overlong forms, surrogates and
// code points above U+10FFFF are not well-formed).
size_t WellFormedLength(const std::string& bytes, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const size_t length = AnnouncedLength(byte(0));
    if (length == 0 || at + length > bytes.size())
        return 0;
    if (length == 1)
        return 1;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (byte(0) == 0xE0)
        low = 0xA0;
    else if (byte(0) == 0xED)
        high = 0x9F;
    else if (byte(0) == 0xF0)
        low = 0x90;
    else if (byte(0) == 0xF4)
        high = 0x8F;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuation(byte(i)))
            return 0;
    }
    return length;
}

wxString DecodeUtf8(const std::string& bytes)
{
    wxString text;
    size_t runStart = 0;
    size_t at = 0;
    const auto flushRun = [&] { text += wxString::FromUTF8(bytes.data() + runStart, at - runStart); };
    while (at < bytes.size()) {
        const size_t length = WellFormedLength(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        flushRun();
        text += kReplacement;
        runStart = ++at;
    }
    flushRun();
    return text;
}

// How many bytes at the end of the piece belong to a sequence that the piece cuts short.
size_t CutSequenceLength(const std::string& piece)
{
    for (size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
        const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
        if (IsContinuation(byte))
            continue;
        const size_t length = AnnouncedLength(byte);
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

CFileWrapper::CFileWrapper(const char* path, int mode)
{
    Open(path, mode);
}

CFileWrapper::CFileWrapper(const wxString& path, int mode)
{
    Open(path, mode);
}

CFileWrapper::~CFileWrapper()
{
    Close();
}

bool CFileWrapper::Open(const char* path, int mode)
{
    Close();
    if (!path || (mode != MODE_READ && mode != MODE_WRITE))
        return false;
    m_file = std::fopen(path, mode == MODE_READ ? "rb" : "wb");
    return m_file != nullptr;
}

bool CFileWrapper::Open(const wxString& path, int mode)
{
    // A path that has no form in the file name encoding cannot name a file here. Opening some
    // approximation of it instead could open, or overwrite, a different file.
    const wxCharBuffer narrow = path.fn_str();
    if (!narrow.data() || (narrow.length() == 0 && !path.empty())) {
        Close();
        return false;
    }
    return Open(narrow.data(), mode);
}

size_t CFileWrapper::Read(void* buffer, size_t count)
{
    return m_file && buffer ? std::fread(buffer, 1, count, m_file) : 0;
}

size_t CFileWrapper::Write(const void* bytes, size_t count)
{
    return m_file && bytes ? std::fwrite(bytes, 1, count, m_file) : 0;
}

bool CFileWrapper::Seek(int32_t offset, int origin)
{
    static constexpr int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!m_file || origin < 0 || origin > 2)
        return false;
    return std::fseek(m_file, offset, kOrigins[origin]) == 0;
}

uint32_t CFileWrapper::GetSize()
{
    if (!m_file)
        return 0;
    const long position = std::ftell(m_file);
    if (position < 0 || std::fseek(m_file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(m_file);
    std::fseek(m_file, position, SEEK_SET);
    return end < 0 || end > INT32_MAX ? 0 : static_cast<uint32_t>(end);
}

size_t CFileWrapper::WriteString(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return Write(utf8.data(), utf8.length());
}

bool CFileWrapper::ReadLine(wxString& line)
{
    line.clear();
    if (!m_file)
        return false;
    std::string piece;
    int c = 0;
    while (piece.size() < kLinePiece && (c = std::getc(m_file)) != EOF) {
        piece += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (piece.empty() || std::ferror(m_file))
        return false;

    // A long line is handed out in pieces; a character cut in two would be lost to both, so
    // its first bytes go back to the stream and start the next piece.
    if (piece.size() == kLinePiece && piece.back() != '\n') {
        const size_t cut = CutSequenceLength(piece);
        if (cut > 0 && cut < piece.size() && std::fseek(m_file, -static_cast<long>(cut), SEEK_CUR) == 0)
            piece.resize(piece.size() - cut);
    }
    if (piece.back() == '\n')
        piece.pop_back();
    if (!piece.empty() && piece.back() == '\r')
        piece.pop_back();
    line = DecodeUtf8(piece);
    return true;
}

int CFileWrapper::Close()
{
    if (!m_file)
        return EOF;
    const int result = std::fclose(m_file);
    m_file = nullptr;
    return result;
}

FILE* CFileWrapper::Detach()
{
    FILE* file = m_file;
    m_file = nullptr;
    return file;
}

bool CFileWrapper::Remove(const wxString& path)
{
    const wxCharBuffer narrow = path.fn_str();
    return narrow.data() && narrow.length() > 0 && unlink(narrow.data()) == 0;
}
