/*
 * Renders a card type's registry file as REGEDIT4 text. Each helper writes one value line ending
 * in CR LF: a quoted name, then hex, hex(1), dword or a quoted string. Key lines go under
 * HKEY_LOCAL_MACHINE through ThirtyTwoBitViewPath.
 */
#include "integration/CardTypeRegistryFile.h"

#include <cstring>

#include "core/SmartCardList.h"
#include "integration/JavaCardTypeValues.h"

namespace {

const char* const kLineEnd = "\r\n";
const char* const kMachineRoot = "HKEY_LOCAL_MACHINE\\";
// Hex lines of a long value wrap before this column.
constexpr size_t kWrapColumn = 80;
constexpr size_t kContinuationColumn = 5;

// Each backslash or double quote gets a backslash before it, so C:\x is written "C:\\x".
wxString Quoted(const wxString& text)
{
    wxString escaped;
    for (const wxUniChar c : text) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return "\"" + escaped + "\"";
}

bool HasControlCharacter(const wxString& text)
{
    for (const wxUniChar c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

wxString HexByte(uint8_t byte)
{
    return wxString::Format("%02X", byte);
}

// "name"=hex: and the bytes on one line.
wxString HexLine(const wxString& name, const uint8_t* bytes, size_t count)
{
    wxString line = Quoted(name) + "=hex:";
    for (size_t i = 0; i < count; ++i)
        line += (i == 0 ? "" : ",") + HexByte(bytes[i]);
    return line + kLineEnd;
}

// "name"=hex: and the bytes, wrapped as regedit wraps long values.
wxString WrappedHexLine(const JavaCardTypeValue& value)
{
    wxString line = Quoted(value.name) + "=hex:";
    // column starts at the name's length plus 10, and each further byte adds 3 (a comma and two
    // digits). When it reaches 80, the line breaks after ",\" and goes on two spaces in, with
    // column reset to 5. With a 3-letter name, bytes 0 to 22 stay on the first line (13 + 3·22 =
    // 79) and byte 23 starts the next.
    size_t column = value.name.length() + 10;
    for (size_t i = 0; i < value.data.size(); ++i) {
        if (i == 0) {
            line += HexByte(value.data[0]);
            continue;
        }
        column += 3;
        if (column < kWrapColumn) {
            line += "," + HexByte(value.data[i]);
        } else {
            line += wxString(",\\") + kLineEnd + "  " + HexByte(value.data[i]);
            column = kContinuationColumn;
        }
    }
    return line + kLineEnd;
}

wxString DwordLine(const JavaCardTypeValue& value)
{
    // Bytes are taken least significant first: {0x01, 0x02} gives dword:00000201.
    uint32_t number = 0;
    for (size_t i = 0; i < value.data.size(); ++i)
        number |= static_cast<uint32_t>(value.data[i]) << (8 * i);
    return Quoted(value.name) + wxString::Format("=dword:%08X", number) + kLineEnd;
}

// A text with a line break or another control character cannot stand in quotes: it is
// written as a text value's bytes, which an import reads back unchanged.
wxString StringLine(const wxString& name, const wxString& text)
{
    if (!HasControlCharacter(text))
        return Quoted(name) + "=" + Quoted(text) + kLineEnd;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // Each UTF-8 byte is followed by a comma, then a closing 00 is added: "a\nb" gives
    // hex(1):61,0A,62,00.
    wxString line = Quoted(name) + "=hex(1):";
    for (size_t i = 0; i < utf8.length(); ++i)
        line += HexByte(static_cast<uint8_t>(utf8.data()[i])) + ",";
    return line + "00" + kLineEnd;
}

wxString KeyLine(const wxString& subKey)
{
    return "[" + wxString(kMachineRoot) + ThirtyTwoBitViewPath(subKey) + "]" + kLineEnd;
}

}  // namespace

wxString ThirtyTwoBitViewPath(const wxString& subKey)
{
    // Only a path whose first part is SOFTWARE (in any case) gains WOW6432Node, and only if it is
    // not already second. SOFTWARE\A becomes SOFTWARE\WOW6432Node\A, while SYSTEM\A stays as it
    // is.
    const wxString first = subKey.BeforeFirst('\\');
    if (!first.IsSameAs("SOFTWARE", false) || subKey.AfterFirst('\\').BeforeFirst('\\').IsSameAs("WOW6432Node", false))
        return subKey;
    return first + "\\WOW6432Node\\" + subKey.AfterFirst('\\');
}

wxString CardTypeRegistryText(const wxString& cardTypeKey, const CJavaCardTypeValues& values, const wxString& newName)
{
    // The order is fixed: keys, signatures, CaInst values, properties, Name, then applet paths.
    // The text ends with a blank line and the key line of newName's smart-card list entry.
    wxString text = wxString("REGEDIT4") + kLineEnd + kLineEnd + KeyLine(cardTypeKey);
    for (const JavaCardTypeValue& key : values.Keys())
        text += HexLine(key.name, key.data.data(), key.data.size());
    for (const JavaCardTypeValue& signature : values.Signatures())
        text += WrappedHexLine(signature);
    for (const JavaCardTypeValue& caInst : values.CaInst())
        text += WrappedHexLine(caInst);
    for (const JavaCardTypeValue& property : values.Properties())
        text += DwordLine(property);
    text += StringLine("Name", newName);
    for (const JavaCardTypeValue& path : values.AppletPaths())
        text += StringLine(path.name, JavaCardStringValue(path));
    return text + kLineEnd + KeyLine(wxString(kSmartCardListKey) + "\\" + newName);
}

wxString SmartCardEntryText(const CByteBuffer& atr, const wxString& cspName)
{
    // The mask has one FF byte per ATR byte, so every bit of the ATR is compared. Left then drops
    // the CR LF that ends the provider's line.
    const std::vector<uint8_t> mask(atr.GetSize(), 0xFF);
    const wxString provider = StringLine("Crypto Provider", cspName);
    return HexLine("ATR", atr.Data(), atr.GetSize()) + HexLine("ATRMask", mask.data(), mask.size()) +
           provider.Left(provider.length() - strlen(kLineEnd));
}
