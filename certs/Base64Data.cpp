/*
 * Decodes Base64 lines into bytes and encodes bytes back into lines, one group of four characters
 * at a time through CBase64Quantum. Decoding appends each group's bytes and stops for good at the
 * first invalid line.
 */
#include "certs/Base64Data.h"

#include "certs/Base64Quantum.h"

namespace {
constexpr size_t kLineLength = 64;
}

CBase64Data::CBase64Data(const wxArrayString& lines)
{
    for (const wxString& line : lines)
        AppendLine(line);
}

void CBase64Data::AppendLine(const wxString& line)
{
    if (!m_valid)
        return;
    if (line.length() % 4 != 0) {
        m_valid = false;
        return;
    }
    for (size_t i = 0; i < line.length(); i += 4)
        m_data.Append(CBase64Quantum(line.Mid(i, 4)).ToBytes());
}

wxArrayString CBase64Data::ToLines() const
{
    wxArrayString lines;
    wxString line;
    const unsigned char* bytes = m_data.Data();
    const size_t size = m_data.GetSize();
    // Each step encodes up to three bytes, so 48 bytes fill a 64-character line. With 50 bytes, a
    // second line holds the last two bytes as one padded group.
    for (size_t i = 0; i < size; i += 3) {
        line += CBase64Quantum(bytes + i, size - i).ToText();
        if (line.length() >= kLineLength) {
            lines.Add(line);
            line.clear();
        }
    }
    if (!line.empty())
        lines.Add(line);
    return lines;
}
