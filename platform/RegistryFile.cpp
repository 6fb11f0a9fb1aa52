#include "platform/RegistryFile.h"

#include <algorithm>
#include <cstdio>

#include "platform/HexDigits.h"
#include "platform/TextEncoding.h"

namespace platform {

namespace {

const wchar_t kVersion5Header[] = L"Windows Registry Editor Version 5.00";
const wchar_t kVersion4Header[] = L"REGEDIT4";
// regedit's own line width: hex data is continued on the next line before it passes it.
constexpr size_t kLineWidth = 80;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring Trim(const std::wstring& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::wstring DecodeNarrow(const std::string& bytes)
{
    std::wstring text;
    if (WideFromUtf8(bytes, text))
        return text;
    // Older files come in a single-byte code page; taking each byte as its own character
    // keeps them readable instead of refusing them.
    for (const char c : bytes)
        text += static_cast<wchar_t>(static_cast<uint8_t>(c));
    return text;
}

std::wstring DecodeFileText(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE)
        return WideFromUtf16Le(reinterpret_cast<const uint8_t*>(bytes.data()) + 2, bytes.size() - 2);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return DecodeNarrow(bytes.substr(3));
    return DecodeNarrow(bytes);
}

std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Reads a quoted text starting at text[pos] == '"'; pos ends behind the closing quote.
bool ReadQuoted(const std::wstring& text, size_t& pos, std::wstring& out)
{
    out.clear();
    for (size_t i = pos + 1; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'"') {
            pos = i + 1;
            return true;
        }
        if (c == L'\\' && i + 1 < text.size() && (text[i + 1] == L'\\' || text[i + 1] == L'"')) {
            out += text[++i];
            continue;
        }
        out += c;
    }
    return false;
}

bool ParseHexNumber(const std::wstring& text, size_t maxDigits, uint32_t& value)
{
    if (text.empty() || text.size() > maxDigits)
        return false;
    value = 0;
    for (const wchar_t c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

bool ParseHexBytes(const std::wstring& text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const std::wstring list = Trim(text);
    if (list.empty())
        return true;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(L',', start);
        if (end == std::wstring::npos)
            end = list.size();
        uint32_t value = 0;
        const std::wstring token = Trim(list.substr(start, end - start));
        // regedit leaves a comma behind the last byte of a continued line.
        if (token.empty() && end == list.size() && !bytes.empty())
            return true;
        if (!ParseHexNumber(token, 2, value))
            return false;
        bytes.push_back(static_cast<uint8_t>(value));
        start = end + 1;
    }
    return true;
}

bool IsTextType(uint32_t type)
{
    return type == kRegistryString || type == kRegistryExpandString || type == kRegistryMultiString;
}

// Old-format files hold the text types as narrow bytes.
std::vector<uint8_t> NarrowToStringBytes(const std::vector<uint8_t>& narrow)
{
    return Utf16LeFromWide(DecodeNarrow(std::string(narrow.begin(), narrow.end())));
}

bool ParseValueData(const std::wstring& data, RegFileFormat format, RegFileValue& value)
{
    if (data == L"-") {
        value.remove = true;
        return true;
    }
    if (!data.empty() && data[0] == L'"') {
        size_t pos = 0;
        std::wstring text;
        if (!ReadQuoted(data, pos, text) || !Trim(data.substr(pos)).empty())
            return false;
        value.type = kRegistryString;
        value.data = Utf16LeFromWide(text + L'\0');
        return true;
    }
    if (data.compare(0, 6, L"dword:") == 0) {
        uint32_t number = 0;
        if (!ParseHexNumber(Trim(data.substr(6)), 8, number))
            return false;
        value.type = kRegistryDword;
        value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                      static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
        return true;
    }
    if (data.compare(0, 4, L"hex:") == 0) {
        value.type = kRegistryBinary;
        return ParseHexBytes(data.substr(4), value.data);
    }
    if (data.compare(0, 4, L"hex(") == 0) {
        const size_t close = data.find(L"):", 4);
        if (close == std::wstring::npos || !ParseHexNumber(data.substr(4, close - 4), 8, value.type))
            return false;
        if (!ParseHexBytes(data.substr(close + 2), value.data))
            return false;
        if (format == RegFileFormat::Version4 && IsTextType(value.type))
            value.data = NarrowToStringBytes(value.data);
        return true;
    }
    return false;
}

std::string LineError(size_t line, const char* what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// Parses the value line at lines[index]; hex data may continue on the lines after it, in which
// case index moves to the last line used.
bool ParseValueLine(const std::vector<std::wstring>& lines, size_t& index, RegFileFormat format, RegFileValue& value,
                    std::string& error)
{
    const std::wstring line = Trim(lines[index]);
    const size_t lineNumber = index + 1;
    size_t pos = 1;
    if (line[0] == L'"') {
        pos = 0;
        if (!ReadQuoted(line, pos, value.name))
            return error = LineError(lineNumber, "value name without closing quote"), false;
        if (!IsValidValueName(value.name))
            return error = LineError(lineNumber, "value name holds control characters"), false;
    }
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    if (pos >= line.size() || line[pos] != L'=')
        return error = LineError(lineNumber, "'=' expected after the value name"), false;
    std::wstring data = Trim(line.substr(pos + 1));
    if (data.compare(0, 3, L"hex") == 0) {
        while (!data.empty() && data.back() == L'\\') {
            // A file cut inside the data would otherwise give a shorter value.
            if (index + 1 >= lines.size() || Trim(lines[index + 1]).empty())
                return error = LineError(lineNumber, "hex data continued on a line that is missing or empty"), false;
            data.pop_back();
            data += Trim(lines[++index]);
        }
    }
    if (!ParseValueData(data, format, value))
        return error = LineError(lineNumber, "value data not understood"), false;
    return true;
}

bool ParseKeyLine(const std::wstring& line, size_t lineNumber, RegFileKey& key, std::string& error)
{
    if (line.size() < 3 || line.back() != L']')
        return error = LineError(lineNumber, "key name without closing bracket"), false;
    std::wstring path = line.substr(1, line.size() - 2);
    if (path[0] == L'-') {
        key.remove = true;
        path.erase(0, 1);
    }
    const std::vector<std::wstring> components = SplitRegistryPath(path);
    if (components.empty())
        return error = LineError(lineNumber, "empty key name"), false;
    if (components.size() > kMaxRegistryKeyDepth + 1)
        return error = LineError(lineNumber, "key nested deeper than 512 levels"), false;
    for (size_t i = 1; i < components.size(); ++i) {
        if (!IsValidKeyName(components[i]))
            return error = LineError(lineNumber, "key name too long or holding control characters"), false;
    }
    key.path = path;
    key.line = lineNumber;
    return true;
}

std::string Escape(const std::wstring& text)
{
    std::string out;
    for (const char c : Utf8FromWide(text)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

// The text of a REG_SZ value that can be written as a quoted string and read back to the
// same bytes: one terminating NUL, no other NUL, no control character, no lone surrogate.
bool PlainString(const std::vector<uint8_t>& data, std::wstring& text)
{
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0)
        return false;
    text = WideFromUtf16Le(data.data(), data.size() - 2);
    for (const wchar_t c : text) {
        if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF))
            return false;
    }
    return true;
}

void AppendHex(std::string& out, std::string line, const std::vector<uint8_t>& bytes)
{
    size_t onLine = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char piece[4];
        std::snprintf(piece, sizeof(piece), i + 1 < bytes.size() ? "%02x," : "%02x", bytes[i]);
        if (onLine > 0 && line.size() + 3 > kLineWidth - 1) {
            out += line + "\\\n";
            line = "  ";
            onLine = 0;
        }
        line += piece;
        ++onLine;
    }
    out += line + "\n";
}

void AppendValue(std::string& out, const RegistryValue& value, RegFileFormat format)
{
    std::string line = value.name.empty() ? "@=" : "\"" + Escape(value.name) + "\"=";
    std::wstring text;
    if (value.type == kRegistryString && PlainString(value.data, text)) {
        out += line + "\"" + Escape(text) + "\"\n";
        return;
    }
    if (value.type == kRegistryDword && value.data.size() == 4) {
        char number[16];
        std::snprintf(number, sizeof(number), "dword:%08x",
                      static_cast<unsigned>(value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                            (static_cast<uint32_t>(value.data[3]) << 24)));
        out += line + number + "\n";
        return;
    }
    std::vector<uint8_t> bytes = value.data;
    if (format == RegFileFormat::Version4 && IsTextType(value.type)) {
        const std::string narrow = Utf8FromWide(WideFromUtf16Le(bytes.data(), bytes.size()));
        bytes.assign(narrow.begin(), narrow.end());
    }
    if (value.type == kRegistryBinary) {
        line += "hex:";
    } else {
        char prefix[24];
        std::snprintf(prefix, sizeof(prefix), "hex(%x):", static_cast<unsigned>(value.type));
        line += prefix;
    }
    AppendHex(out, std::move(line), bytes);
}

}  // namespace

std::wstring CanonicalRootName(const std::wstring& name)
{
    static const std::pair<const wchar_t*, const wchar_t*> kRoots[] = {
        {L"HKEY_LOCAL_MACHINE", L"HKLM"}, {L"HKEY_CURRENT_USER", L"HKCU"}, {L"HKEY_USERS", L"HKU"}};
    const std::wstring folded = FoldRegistryName(name);
    for (const auto& root : kRoots) {
        if (folded == root.first || folded == root.second)
            return root.first;
    }
    return {};
}

bool ParseRegFile(const std::string& bytes, RegFileContent& content, std::string& error)
{
    content = RegFileContent{};
    const std::vector<std::wstring> lines = SplitLines(DecodeFileText(bytes));
    size_t index = 0;
    while (index < lines.size() && Trim(lines[index]).empty())
        ++index;
    const std::wstring header = index < lines.size() ? Trim(lines[index]) : std::wstring();
    if (header == kVersion5Header)
        content.format = RegFileFormat::Version5;
    else if (header == kVersion4Header)
        content.format = RegFileFormat::Version4;
    else
        return error = LineError(std::min(index, lines.size() - 1) + 1, "not a registry file (header missing)"), false;

    for (++index; index < lines.size(); ++index) {
        const std::wstring line = Trim(lines[index]);
        if (line.empty() || line[0] == L';')
            continue;
        if (line[0] == L'[') {
            RegFileKey key;
            if (!ParseKeyLine(line, index + 1, key, error))
                return false;
            content.keys.push_back(std::move(key));
        } else if (line[0] == L'"' || line[0] == L'@') {
            if (content.keys.empty())
                return error = LineError(index + 1, "value before the first key"), false;
            RegFileValue value;
            if (!ParseValueLine(lines, index, content.format, value, error))
                return false;
            content.keys.back().values.push_back(std::move(value));
        } else {
            return error = LineError(index + 1, "neither a key nor a value"), false;
        }
    }
    return true;
}

std::string RegFileHeader(RegFileFormat format)
{
    return Utf8FromWide(format == RegFileFormat::Version4 ? kVersion4Header : kVersion5Header) + "\n\n";
}

void AppendRegFileTree(std::string& out, const RegistryNode& node, const std::wstring& path, RegFileFormat format,
                       bool writeEmptyTop)
{
    // Depth first, subkeys in their order, without recursion: the depth of a tree read from a
    // file is the file's to choose.
    struct Pending {
        const RegistryNode* node;
        std::wstring path;
        bool writeEmpty;
    };
    std::vector<Pending> pending = {{&node, path, writeEmptyTop}};
    while (!pending.empty()) {
        Pending current = std::move(pending.back());
        pending.pop_back();
        if (current.writeEmpty || !current.node->Values().empty()) {
            out += "[" + Utf8FromWide(current.path) + "]\n";
            for (const RegistryValue& value : current.node->Values())
                AppendValue(out, value, format);
            out += "\n";
        }
        const size_t first = pending.size();
        for (const auto& entry : current.node->subkeys)
            pending.push_back({entry.second.get(), current.path + L"\\" + entry.second->name, true});
        std::reverse(pending.begin() + static_cast<long>(first), pending.end());
    }
}

void ApplyRegFileKey(RegistryNode& root, const std::vector<std::wstring>& components, const RegFileKey& key)
{
    if (key.remove) {
        if (components.empty()) {
            root.ClearValues();
            root.subkeys.clear();
        } else if (RegistryNode* parent = root.Find({components.begin(), components.end() - 1})) {
            parent->RemoveSubkey(components.back());
        }
        return;
    }
    RegistryNode* node = &root;
    for (const std::wstring& component : components)
        node = &node->AddSubkey(component);
    for (const RegFileValue& value : key.values) {
        if (value.remove)
            node->DeleteValue(value.name);
        else
            node->SetValue(value.name, value.type, value.data);
    }
}

}  // namespace platform
