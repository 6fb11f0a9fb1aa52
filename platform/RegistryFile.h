#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"
#include "platform/RegistryNode.h"
#include "platform/TextEncoding.h"

// The text form of registry keys: the files that regedit reads and writes. It is also the form
// in which hives are kept on disk, so a hive can be read, diffed and edited by an administrator.
namespace platform {

// Keys nest at most this deep below their root, as on Windows: a deeper key in a hive file is a
// bad line, and a deeper key is never created.
constexpr size_t kMaxRegistryKeyDepth = 512;

// Where an entry stands in the text it was read from: its first line begins at begin, its last
// line's text (without the line end) ends at end, and the line after it begins at next.
struct RegFileSpan {
    size_t begin = 0;
    size_t end = 0;
    size_t next = 0;
};

struct RegFileValue {
    std::wstring name;
    bool remove = false;  // "name"=-
    uint32_t type = 0;
    std::vector<uint8_t> data;
    RegFileSpan span;
};

struct RegFileKey {
    std::wstring path;    // full path, starting with the root's name
    bool remove = false;  // [-path]: the key and everything below it
    std::vector<RegFileValue> values;
    size_t line = 0;
    RegFileSpan span;     // the key's own line
};

// What a parse hands on as it reads: each key as soon as its line is read (without values),
// then each of its values. A key handler that returns false ends the parse with its error.
struct RegFileHandlers {
    std::function<bool(const RegFileKey& key, std::string& error)> key;
    std::function<void(RegFileValue& value)> value;
};

struct RegFileContent {
    RegFileFormat format = RegFileFormat::Version5;
    std::vector<RegFileKey> keys;
};

// Parses a whole file. On failure content still holds every key read before the faulty line,
// and error says which line is at fault and why.
// The full name of a root key ("HKEY_LOCAL_MACHINE") for its full or short name ("HKLM"),
// in any case; empty for a name that is no root of this registry.
std::wstring CanonicalRootName(const std::wstring& name);

bool ParseRegFile(const std::string& bytes, RegFileContent& content, std::string& error);

// The text of a file as its lines are parsed: UTF-8, without a byte-order mark. A UTF-16 file
// is converted; encoding and mark tell how to give it back its bytes.
struct RegFileText {
    TextFileEncoding encoding = TextFileEncoding::Utf8;
    bool mark = false;
    std::string text;
};
// False, error telling why, for bytes that are no text to read and write back (DecodeTextFile).
bool DecodeRegFile(std::string bytes, RegFileText& file, std::string& error);
// The bytes of text in the form of file (its mark and encoding); false, leaving bytes as they
// were, for text that the file's encoding cannot hold (TextFileCanHold).
bool EncodeRegFile(const RegFileText& file, const std::string& text, std::string& bytes);

// Parses text as DecodeRegFile gives it, handing on each key and value in the order of the
// file, so that the reader never holds more than one of them.
bool ParseRegFileText(std::string_view text, RegFileFormat& format, const RegFileHandlers& handlers,
                      std::string& error);

std::string RegFileHeader(RegFileFormat format);

// Appends the key named path and all its subkeys. The key's own header is left out when it has
// no values and writeEmptyTop is false (a hive's root holds nothing but its subkeys).
void AppendRegFileTree(std::string& out, const RegistryNode& node, const std::wstring& path, RegFileFormat format,
                       bool writeEmptyTop);

// The lines of one value, each ended by a line feed.
void AppendRegFileValue(std::string& out, const RegistryValue& value, RegFileFormat format);
// Whether a file of that format reads the lines of the value, or a name in a key's line, back
// as they were: an old-format file reads a text that is not UTF-8 in a code page, so it holds
// no byte that is not UTF-8 (a kept byte) in a name or a string.
bool RegFileFormatHolds(const RegistryValue& value, RegFileFormat format);
bool RegFileFormatHoldsName(const std::wstring& name, RegFileFormat format);

// Carries out one key of a file on a tree whose root stands for the key path's first
// components; components are the rest of the path.
void ApplyRegFileKey(RegistryNode& root, const std::vector<std::wstring>& components, const RegFileKey& key);
// The same in two steps: the key's line gives the key its values go to (null for a removal),
// then each value is carried out on it.
RegistryNode* ApplyRegFileKeyLine(RegistryNode& root, const std::vector<std::wstring>& components,
                                  const RegFileKey& key);
void ApplyRegFileValue(RegistryNode& node, RegFileValue& value);

}  // namespace platform
