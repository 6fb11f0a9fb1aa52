#include "platform/RegistryFile.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/HexDigits.h"
#include "platform/TextEncoding.h"
#include "platform/TextLines.h"

namespace platform {

namespace {

const char kVersion5Header[] = "Windows Registry Editor Version 5.00";
const char kVersion4Header[] = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// regedit's own line width: hex data is continued on the next line before it passes it.
constexpr size_t kLineWidth = 80;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Hive files are UTF-8 and keep any other byte as it is. Old-format files come from elsewhere
// in a single-byte code page: a text of theirs that is not UTF-8 takes each byte as its own
// character, one text at a time, so that the others still read as the UTF-8 they are.
// text is replaced, keeping its storage: a parse reuses one for the names of its lines.
void DecodeText(std::string_view bytes, RegFileFormat format, std::wstring& text)
{
    text.clear();
    AppendWideFromUtf8KeepingBytes(text, bytes);
    if (format == RegFileFormat::Version4 && std::any_of(text.begin(), text.end(), IsKeptByte)) {
        text.clear();
        for (const char c : bytes)
            text += static_cast<wchar_t>(static_cast<uint8_t>(c));
    }
}

std::vector<uint8_t> StringBytes(std::string_view bytes, RegFileFormat format)
{
    if (format == RegFileFormat::Version4) {
        std::wstring text;
        DecodeText(bytes, format, text);
        return Utf16LeFromWide(text);
    }
    return Utf16LeFromUtf8KeepingBytes(bytes);
}

// The lines of a text, one at a time, without their line ends.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    bool Next(std::string_view& line)
    {
        if (m_position > m_text.size())
            return false;
        const TextLine read = LineAt(m_text, m_position);
        line = m_text.substr(read.begin, read.end - read.begin);
        m_begin = read.begin;
        m_end = read.end;
        // A text that ends with a line end has an empty last line after it.
        m_position = read.next > read.end ? read.next : m_text.size() + 1;
        ++m_number;
        return true;
    }
    size_t Number() const { return m_number; }
    // Where the line last read begins and where its text ends.
    size_t Begin() const { return m_begin; }
    size_t End() const { return m_end; }
    // Where the line after it begins.
    size_t Following() const { return std::min(m_position, m_text.size()); }

private:
    std::string_view m_text;
    size_t m_position = 0;
    size_t m_begin = 0;
    size_t m_end = 0;
    size_t m_number = 0;
};

// Reads a quoted text starting at text[pos] == '"'; pos ends behind the closing quote. A text
// without escapes is viewed where it stands; any other is copied into scratch, a run at a time
// from one escape to the next, and viewed there.
bool ReadQuoted(std::string_view text, size_t& pos, std::string& scratch, std::string_view& out)
{
    // The next quote and the next backslash are each searched for again only once passed, so
    // the text is scanned once for each of them.
    size_t quote = 0;
    size_t backslash = 0;
    size_t i = pos + 1;
    scratch.clear();
    while (i < text.size()) {
        if (quote < i)
            quote = text.find('"', i);
        if (backslash < i)
            backslash = text.find('\\', i);
        const size_t stop = std::min(quote, backslash);
        if (stop == std::string_view::npos)
            return false;
        if (text[stop] == '"' && i == pos + 1) {
            out = text.substr(i, stop - i);
            pos = stop + 1;
            return true;
        }
        scratch.reserve(text.size() - pos);  // a scratch kept from line to line grows once
        scratch.append(text.data() + i, stop - i);
        if (text[stop] == '"') {
            out = scratch;
            pos = stop + 1;
            return true;
        }
        const bool escape = stop + 1 < text.size() && (text[stop + 1] == '\\' || text[stop + 1] == '"');
        scratch += text[escape ? stop + 1 : stop];
        i = stop + (escape ? 2 : 1);
    }
    return false;
}

bool ParseHexNumber(std::string_view text, size_t maxDigits, uint32_t& value)
{
    if (text.empty() || text.size() > maxDigits)
        return false;
    value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(static_cast<uint8_t>(c));
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const std::string_view list = Trim(text);
    if (list.empty())
        return true;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        uint32_t value = 0;
        const std::string_view token = Trim(list.substr(start, end - start));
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
    return StringBytes(std::string_view(reinterpret_cast<const char*>(narrow.data()), narrow.size()),
                       RegFileFormat::Version4);
}

bool ParseValueData(std::string_view data, RegFileFormat format, RegFileValue& value)
{
    if (data == "-") {
        value.remove = true;
        return true;
    }
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        std::string scratch;
        std::string_view text;
        if (!ReadQuoted(data, pos, scratch, text) || !Trim(data.substr(pos)).empty())
            return false;
        value.type = kRegistryString;
        if (format == RegFileFormat::Version4) {
            value.data = StringBytes(text, format);
        } else {
            value.data.reserve(2 * text.size() + 2);
            AppendUtf16LeFromUtf8KeepingBytes(value.data, text);
        }
        value.data.push_back(0);
        value.data.push_back(0);
        return true;
    }
    if (StartsWith(data, "dword:")) {
        uint32_t number = 0;
        if (!ParseHexNumber(Trim(data.substr(6)), 8, number))
            return false;
        value.type = kRegistryDword;
        value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                      static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
        return true;
    }
    if (StartsWith(data, "hex:")) {
        value.type = kRegistryBinary;
        return ParseHexBytes(data.substr(4), value.data);
    }
    if (StartsWith(data, "hex(")) {
        const size_t close = data.find("):", 4);
        if (close == std::string_view::npos || !ParseHexNumber(data.substr(4, close - 4), 8, value.type))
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

// Parses a value line into value, whose storage the caller reuses from line to line, as it does
// quoted's; hex data may continue on the lines after it, which are then read too.
bool ParseValueLine(std::string_view line, LineReader& lines, RegFileFormat format, RegFileValue& value,
                    std::string& quoted, std::string& error)
{
    const size_t lineNumber = lines.Number();
    value.name.clear();
    value.remove = false;
    value.type = 0;
    value.data.clear();
    value.span.begin = lines.Begin();
    size_t pos = 1;
    if (line[0] == '"') {
        pos = 0;
        std::string_view name;
        if (!ReadQuoted(line, pos, quoted, name))
            return error = LineError(lineNumber, "value name without closing quote"), false;
        DecodeText(name, format, value.name);
        if (!IsValidValueName(value.name))
            return error = LineError(lineNumber, "value name holds control characters"), false;
    }
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return error = LineError(lineNumber, "'=' expected after the value name"), false;
    std::string_view data = Trim(line.substr(pos + 1));
    std::string continued;
    if (StartsWith(data, "hex") && !data.empty() && data.back() == '\\') {
        continued = data;
        std::string_view next;
        while (!continued.empty() && continued.back() == '\\') {
            // A file cut inside the data would otherwise give a shorter value.
            if (!lines.Next(next) || Trim(next).empty())
                return error = LineError(lineNumber, "hex data continued on a line that is missing or empty"), false;
            continued.pop_back();
            continued += Trim(next);
        }
        data = continued;
    }
    if (!ParseValueData(data, format, value))
        return error = LineError(lineNumber, "value data not understood"), false;
    value.span.end = lines.End();
    value.span.next = lines.Following();
    return true;
}

// Parses a key line into key; key's storage, as components', is reused from line to line.
bool ParseKeyLine(std::string_view line, size_t lineNumber, RegFileFormat format, RegFileKey& key,
                  std::vector<std::wstring_view>& components, std::string& error)
{
    if (line.size() < 3 || line.back() != ']')
        return error = LineError(lineNumber, "key name without closing bracket"), false;
    std::string_view path = line.substr(1, line.size() - 2);
    key.remove = path[0] == '-';
    if (key.remove)
        path.remove_prefix(1);
    DecodeText(path, format, key.path);
    SplitRegistryPath(key.path, components);
    if (components.empty())
        return error = LineError(lineNumber, "empty key name"), false;
    if (components.size() > kMaxRegistryKeyDepth + 1)
        return error = LineError(lineNumber, "key nested deeper than 512 levels"), false;
    for (size_t i = 1; i < components.size(); ++i) {
        if (!IsValidKeyName(components[i]))
            return error = LineError(lineNumber, "key name too long or holding control characters"), false;
    }
    key.line = lineNumber;
    return true;
}

void AppendEscaped(std::string& out, const std::string& text)
{
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
}

// The text of a REG_SZ value that can be written as a quoted string and read back to the
// same bytes from a file in UTF-8 or in UTF-16: one terminating NUL, no other NUL, no control
// character, no surrogate outside a pair. A kept byte is such a surrogate: UTF-16 cannot hold
// it, so its string is written in hex, as every other string is that no text would give back.
bool PlainString(const std::vector<uint8_t>& data, std::string& text)
{
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0)
        return false;
    const size_t units = data.size() / 2 - 1;
    const auto unitAt = [&data](size_t i) { return static_cast<uint32_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
    for (size_t i = 0; i < units; ++i) {
        const uint32_t unit = unitAt(i);
        if (unit < 0x20 || unit == 0x7F)
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) <= 0xDFFF)
            ++i;
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            return false;
    }
    text = Utf8KeepingBytesFromUtf16Le(data.data(), data.size() - 2);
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

void AppendName(std::string& out, const std::wstring& name)
{
    if (name.empty()) {
        out += "@=";
        return;
    }
    out += '"';
    AppendEscaped(out, Utf8KeepingBytesFromWide(name));
    out += "\"=";
}

}  // namespace

void AppendRegFileValue(std::string& out, const RegistryValue& value, RegFileFormat format)
{
    std::string text;
    if (value.type == kRegistryString && PlainString(value.data, text)) {
        AppendName(out, value.name);
        out += '"';
        AppendEscaped(out, text);
        out += "\"\n";
        return;
    }
    std::string line;
    AppendName(line, value.name);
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
        const std::string narrow = Utf8KeepingBytesFromUtf16Le(bytes.data(), bytes.size());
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

bool RegFileFormatHoldsName(const std::wstring& name, RegFileFormat format)
{
    return format == RegFileFormat::Version5 || std::none_of(name.begin(), name.end(), IsKeptByte);
}

bool RegFileFormatHolds(const RegistryValue& value, RegFileFormat format)
{
    if (format == RegFileFormat::Version5)
        return true;
    if (!RegFileFormatHoldsName(value.name, format))
        return false;
    if (!IsTextType(value.type))
        return true;
    const std::string narrow = Utf8KeepingBytesFromUtf16Le(value.data.data(), value.data.size());
    return StringBytes(narrow, format) == value.data;
}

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

bool DecodeRegFile(std::string bytes, RegFileText& file, std::string& error)
{
    file = RegFileText{};
    if (!DecodeTextFile(std::move(bytes), file.encoding, file.text))
        return error = "not text in UTF-8, nor in UTF-16 behind its byte-order mark", false;
    file.mark = StartsWith(file.text, kByteOrderMark);
    if (file.mark)
        file.text.erase(0, kByteOrderMark.size());
    return true;
}

bool EncodeRegFile(const RegFileText& file, const std::string& text, std::string& bytes)
{
    if (!TextFileCanHold(text, file.encoding))
        return false;
    bytes = EncodeTextFile(file.mark ? std::string(kByteOrderMark) + text : text, file.encoding);
    return true;
}

bool ParseRegFileText(std::string_view text, RegFileFormat& format, const RegFileHandlers& handlers,
                      std::string& error)
{
    LineReader lines(text);
    std::string_view line;
    while (lines.Next(line) && Trim(line).empty()) {
    }
    const std::string_view header = Trim(line);
    if (header == kVersion5Header)
        format = RegFileFormat::Version5;
    else if (header == kVersion4Header)
        format = RegFileFormat::Version4;
    else
        return error = LineError(lines.Number(), "not a registry file (header missing)"), false;

    bool inKey = false;
    RegFileKey key;
    std::vector<std::wstring_view> components;
    RegFileValue value;
    std::string quoted;
    while (lines.Next(line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (!ParseKeyLine(line, lines.Number(), format, key, components, error))
                return false;
            key.span = {lines.Begin(), lines.End(), lines.Following()};
            if (!handlers.key(key, error))
                return false;
            inKey = true;
        } else if (line[0] == '"' || line[0] == '@') {
            if (!inKey)
                return error = LineError(lines.Number(), "value before the first key"), false;
            if (!ParseValueLine(line, lines, format, value, quoted, error))
                return false;
            handlers.value(value);
        } else {
            return error = LineError(lines.Number(), "neither a key nor a value"), false;
        }
    }
    return true;
}

bool ParseRegFile(const std::string& bytes, RegFileContent& content, std::string& error)
{
    content = RegFileContent{};
    RegFileText file;
    if (!DecodeRegFile(bytes, file, error))
        return false;
    RegFileHandlers handlers;
    handlers.key = [&content](const RegFileKey& key, std::string&) {
        content.keys.push_back(key);
        return true;
    };
    handlers.value = [&content](RegFileValue& value) { content.keys.back().values.push_back(std::move(value)); };
    return ParseRegFileText(file.text, content.format, handlers, error);
}

std::string RegFileHeader(RegFileFormat format)
{
    return std::string(format == RegFileFormat::Version4 ? kVersion4Header : kVersion5Header) + "\n\n";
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
            out += "[" + Utf8KeepingBytesFromWide(current.path) + "]\n";
            for (const RegistryValue& value : current.node->Values())
                AppendRegFileValue(out, value, format);
            out += "\n";
        }
        const size_t first = pending.size();
        for (const auto& entry : current.node->SubkeyMap())
            pending.push_back({entry.second.get(), current.path + L"\\" + entry.second->name, true});
        std::reverse(pending.begin() + static_cast<long>(first), pending.end());
    }
}

RegistryNode* ApplyRegFileKeyLine(RegistryNode& root, const std::vector<std::wstring>& components,
                                  const RegFileKey& key)
{
    if (key.remove) {
        if (components.empty()) {
            root.ClearValues();
            root.ClearSubkeys();
        } else if (RegistryNode* parent = root.Find({components.begin(), components.end() - 1})) {
            parent->RemoveSubkey(components.back());
        }
        return nullptr;
    }
    RegistryNode* node = &root;
    for (const std::wstring& component : components)
        node = &node->AddSubkey(component);
    return node;
}

void ApplyRegFileValue(RegistryNode& node, RegFileValue& value)
{
    if (value.remove)
        node.DeleteValue(value.name);
    else
        node.SetValue(std::move(value.name), value.type, std::move(value.data));
}

void ApplyRegFileKey(RegistryNode& root, const std::vector<std::wstring>& components, const RegFileKey& key)
{
    RegistryNode* node = ApplyRegFileKeyLine(root, components, key);
    for (RegFileValue value : key.values) {
        if (node)
            ApplyRegFileValue(*node, value);
    }
}

}  // namespace platform
