/*
 * Reads and writes a PEM certificate. ReadText splits the text into lines with LineReader, demands
 * the begin marker as the very first line, and collects the lines up to the end marker into a
 * CBase64Data body; the body is kept only once the end marker is found. Text builds the reverse,
 * the markers around the body's lines with CR LF endings, and WriteFile saves that text whole.
 */
#include "certs/PEMCert.h"

#include "certs/ImportFile.h"
#include "core/SavedFile.h"
#include "core/Utf8Text.h"

namespace {
const char* const kBeginMarker = "-----BEGIN CERTIFICATE-----";
const char* const kEndMarker = "-----END CERTIFICATE-----";
const char* const kLineEnd = "\r\n";

// The lines of a text, each without its LF or CR LF, one pass over the text.
class LineReader {
public:
    explicit LineReader(const std::string& text) : m_text(text) {}
    // Returns false once the text is used up. A final newline ends the last line instead of
    // starting an empty one: "A\r\nB\n" gives "A", then "B", then false. Only a CR just before the
    // LF is dropped; CRs elsewhere stay.
    bool Next(std::string& line)
    {
        if (m_at >= m_text.size())
            return false;
        size_t end = m_text.find('\n', m_at);
        const size_t next = end == std::string::npos ? m_text.size() : end + 1;
        end = end == std::string::npos ? m_text.size() : end;
        if (end > m_at && m_text[end - 1] == '\r')
            --end;
        line.assign(m_text, m_at, end - m_at);
        m_at = next;
        return true;
    }

private:
    // Only a reference is held, so the text must outlive the reader.
    const std::string& m_text;
    size_t m_at = 0;
};

}  // namespace

bool CPEMCert::ReadFile(const wxString& path)
{
    std::string text;
    // ReadText runs only when the whole file was read.
    return ReadImportFile(path, text) == platform::WholeFileResult::Read && ReadText(text);
}

bool CPEMCert::ReadText(const std::string& text)
{
    LineReader lines(text);
    std::string line;
    // The first line must equal the marker exactly, so leading blanks or a byte-order mark fail
    // the read.
    if (!lines.Next(line) || line != kBeginMarker)
        return false;
    CBase64Data body;
    for (;;) {
        if (!lines.Next(line))
            return false;
        if (line == kEndMarker)
            break;
        body.AppendLine(Utf8TextReplacing(line.data(), line.size()));
    }
    // Assigned only after the end marker. A text that stops early returns false above and leaves
    // m_body untouched, while an invalid body is still stored and reported as false. Lines after
    // the end marker are never read.
    m_body = body;
    return m_body.IsValid();
}

std::string CPEMCert::Text() const
{
    std::string text = std::string(kBeginMarker) + kLineEnd;
    for (const wxString& line : m_body.ToLines())
        text += line.ToStdString() + kLineEnd;
    return text + kEndMarker + kLineEnd;
}

SaveOutcome CPEMCert::WriteFile(const wxString& path, unsigned mode) const
{
    return SaveWholeFile(path, Text(), mode);
}
