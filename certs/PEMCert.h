#pragma once

#include <wx/string.h>

#include "certs/Base64Data.h"
#include "core/ByteBuffer.h"

// A certificate in a PEM file: its DER bytes in Base64 between the certificate markers.
class CPEMCert {
public:
    CPEMCert() = default;
    explicit CPEMCert(const CByteBuffer& der) : m_body(der) {}
    virtual ~CPEMCert() = default;

    // True only when the file begins with the begin marker line, has the end marker line
    // and the lines between them are valid Base64. The body is left as it was when the
    // markers are missing.
    bool ReadFile(const wxString& path);
    // Writes the body with CR LF line ends; false when the file cannot be opened or any
    // write (or the final flush) fails.
    bool WriteFile(const wxString& path) const;
    // The DER bytes; empty when the body was not valid.
    CByteBuffer GetData() const { return m_body.GetData(); }

private:
    CBase64Data m_body;
};
