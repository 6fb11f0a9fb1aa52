#pragma once

#include <wx/arrstr.h>

#include "core/ByteBuffer.h"

// Bytes and their Base64 text in lines of 64 characters.
class CBase64Data {
public:
    CBase64Data() = default;
    explicit CBase64Data(const CByteBuffer& bytes) : m_data(bytes) {}
    // Decodes the lines in order. A line whose length is not a multiple of 4 makes the
    // whole data invalid, whatever came before it.
    explicit CBase64Data(const wxArrayString& lines);
    virtual ~CBase64Data() = default;

    // Decodes one more line, with the same rule.
    void AppendLine(const wxString& line);

    bool IsValid() const { return m_valid; }
    // The bytes; empty when the text was invalid.
    CByteBuffer GetData() const { return m_valid ? m_data : CByteBuffer(); }
    // Every line but the last holds exactly 64 characters; no bytes give no lines.
    wxArrayString ToLines() const;

private:
    bool m_valid = true;
    CByteBuffer m_data;
};
