/*
 * Reads the file a user picked for import under the size cap and words the refusals that concern
 * the file itself.
 */
#include "certs/ImportFile.h"

#include <wx/intl.h>

wxString ShownCertificateFilePatterns()
{
    wxString shown = kCertificateFilePatterns;
    shown.Replace(";", ", ");
    return shown;
}

platform::WholeFileResult ReadImportFile(const wxString& path, std::string& content)
{
    const wxCharBuffer narrow = path.fn_str();
    // An empty path, or one with no narrow form in the file-name encoding, counts as Missing
    // without touching the file system.
    if (!narrow.data() || narrow.length() == 0)
        return platform::WholeFileResult::Missing;
    return platform::ReadWholeFile(narrow.data(), content, 0, nullptr, kMaxImportFileBytes);
}

wxString RefusedImportFileText(platform::WholeFileResult result)
{
    switch (result) {
    case platform::WholeFileResult::NotRegular:
        return _("The file chosen is not a regular file (it is a folder, a device or a pipe) and cannot be imported.");
    case platform::WholeFileResult::TooLarge:
        return wxString::Format(_("The file chosen is larger than %u MB and cannot be imported."),
                                static_cast<unsigned>(kMaxImportFileBytes >> 20));
    default:
        return wxString();
    }
}
