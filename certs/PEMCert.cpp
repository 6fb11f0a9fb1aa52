#include "certs/PEMCert.h"

#include "core/FileWrapper.h"

namespace {
const char* const kBeginMarker = "-----BEGIN CERTIFICATE-----";
const char* const kEndMarker = "-----END CERTIFICATE-----";
const char* const kLineEnd = "\r\n";
}

bool CPEMCert::ReadFile(const wxString& path)
{
    CFileWrapper file(path, CFileWrapper::MODE_READ);
    if (!file.IsOpen())
        return false;
    wxString line;
    if (!file.ReadLine(line) || line != kBeginMarker)
        return false;

    wxArrayString body;
    for (;;) {
        if (!file.ReadLine(line))
            return false;
        if (line == kEndMarker)
            break;
        body.Add(line);
    }
    file.Close();

    m_body = CBase64Data(body);
    return m_body.IsValid();
}

bool CPEMCert::WriteFile(const wxString& path) const
{
    CFileWrapper file(path, CFileWrapper::MODE_WRITE);
    if (!file.IsOpen())
        return false;
    bool written = true;
    const auto writeLine = [&file, &written](const wxString& text) {
        const wxString line = text + kLineEnd;
        written = written && file.WriteString(line) == line.utf8_str().length();
    };
    writeLine(kBeginMarker);
    for (const wxString& line : m_body.ToLines())
        writeLine(line);
    writeLine(kEndMarker);
    return file.Close() == 0 && written;
}
