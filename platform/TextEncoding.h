#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Conversions between the program's wide text (UTF-32 on this system), UTF-8 files and the
// UTF-16LE bytes that registry strings keep. Every conversion is lossless: a lone UTF-16
// surrogate survives a round trip through every form, so stored bytes never change just
// because they were read and written again.
namespace platform {

std::string Utf8FromWide(const std::wstring& text);

// Decodes UTF-8 (surrogate code points included). Returns false, leaving text unchanged,
// when the bytes are not UTF-8.
bool WideFromUtf8(const std::string& bytes, std::wstring& text);
// Decodes UTF-8 as far as it is UTF-8: every byte that does not belong to a valid sequence
// becomes one U+FFFD, so text from outside never reads as empty or loses its valid part.
std::wstring WideFromUtf8Replacing(const std::string& bytes);

// The rule of text that must come back byte for byte, such as the registry's hive files: UTF-8,
// where each byte that belongs to no valid sequence is kept as the lone surrogate U+DC00 + byte
// (U+DC80..U+DCFF) and written back as that same byte. Valid text decodes as UTF-8 does, so
// nothing is re-encoded; the encoded forms of U+DC80..U+DCFF themselves count as kept bytes,
// which makes the rule reversible for every sequence of bytes.
std::wstring WideFromUtf8KeepingBytes(std::string_view bytes);
void AppendWideFromUtf8KeepingBytes(std::wstring& out, std::string_view bytes);
std::vector<uint8_t> Utf16LeFromUtf8KeepingBytes(std::string_view bytes);
void AppendUtf16LeFromUtf8KeepingBytes(std::vector<uint8_t>& out, std::string_view bytes);
std::string Utf8KeepingBytesFromWide(const std::wstring& text);
std::string Utf8KeepingBytesFromUtf16Le(const uint8_t* bytes, size_t count);
// A character standing for a kept byte.
bool IsKeptByte(wchar_t character);
// The text as people are shown it: each kept byte as U+FFFD.
std::wstring ShownText(std::wstring text);

// UTF-16 code units in little-endian order, without a terminator.
std::vector<uint8_t> Utf16LeFromWide(const std::wstring& text);

// The encodings that text files from outside are read in and written back in: UTF-8, with or
// without its byte-order mark, and UTF-16 behind its byte-order mark.
enum class TextFileEncoding {
    Utf8,
    Utf16Le,
    Utf16Be,
};

// A text file's bytes as UTF-8 text, in the encoding its first bytes name; a UTF-16 mark is
// kept as U+FEFF at the start of the text, so that EncodeTextFile gives the same bytes back.
// False for bytes that are text in none of these encodings, which no writer may rewrite in
// one of them: NUL bytes without a UTF-16 mark (UTF-16 without it, UTF-32), and behind a
// UTF-16 mark an odd number of bytes, a NUL character (UTF-32 behind FF FE 00 00), a surrogate
// without its partner, or no ASCII character at all: text of lines holds line ends, and
// 8-bit text behind a stray mark reads as pairs that never are ASCII.
bool DecodeTextFile(std::string bytes, TextFileEncoding& encoding, std::string& text);
// The bytes of UTF-8 text in that encoding.
std::string EncodeTextFile(const std::string& text, TextFileEncoding encoding);
// Whether EncodeTextFile gives bytes of that text that DecodeTextFile reads back as they were
// written: text without NUL, and for UTF-16 UTF-8 throughout without a surrogate code point
// (a kept byte would be written as a surrogate without its partner).
bool TextFileCanHold(std::string_view text, TextFileEncoding encoding);

// Decodes count bytes of UTF-16LE; an odd last byte is ignored. Pairs of surrogates become one
// character, lone surrogates are kept as they are. NUL characters are kept.
std::wstring WideFromUtf16Le(const uint8_t* bytes, size_t count);

// The text of other programs' conversions (browsers, the Unicode standard's recommendation):
// count bytes of UTF-16LE as UTF-8, each surrogate without its partner as U+FFFD and an odd last
// byte ignored; and UTF-8 with each longest part of a sequence that is not UTF-8 (a byte that
// begins none, or a sequence cut short) as one U+FFFD.
std::string Utf8FromUtf16LeReplacing(const uint8_t* bytes, size_t count);
std::string Utf8Replacing(std::string_view bytes);

}  // namespace platform
