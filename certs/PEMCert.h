#pragma once

#include <string>

#include <wx/string.h>

#include "certs/Base64Data.h"
#include "core/ByteBuffer.h"
#include "core/SavedFile.h"
#include "platform/AtomicFile.h"

// A certificate in a PEM file: its DER bytes in Base64 between the certificate markers.
class CPEMCert {
public:
    CPEMCert() = default;
    explicit CPEMCert(const CByteBuffer& der) : m_body(der) {}
    virtual ~CPEMCert() = default;

    // True only when the file (a regular file of a certificate's size, ReadImportFile) begins
    // with the begin marker line, has the end marker line and the lines between them are
    // valid Base64. The body is left as it was when the markers are missing.
    bool ReadFile(const wxString& path);
    // The same for the text of such a file; lines end with LF or CR LF.
    bool ReadText(const std::string& text);
    // The file's text: the markers and the body, each line ended with CR LF.
    std::string Text() const;
    // Writes the text as a new file renamed over the path (SaveWholeFile), asking for these
    // permission bits; false, with the reason, when the file cannot be made or any write fails.
    SaveOutcome WriteFile(const wxString& path, unsigned mode = platform::kOrdinaryFileMode) const;
    // The DER bytes; empty when the body was not valid.
    CByteBuffer GetData() const { return m_body.GetData(); }

private:
    CBase64Data m_body;
};
