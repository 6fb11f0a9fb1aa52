#include "core/SavedFile.h"

#include <cstdio>

#include <wx/intl.h>

#include "platform/AtomicFile.h"

SaveResult SaveWholeFile(const wxString& path, const std::string& bytes, unsigned mode)
{
    const wxCharBuffer narrow = path.fn_str();
    platform::AtomicFile file;
    if (!narrow.data() || narrow.length() == 0 || !file.Open(narrow.data()))
        return SaveResult::OpenFailed;
    return file.Write(bytes.data(), bytes.size()) && file.Commit(mode) ? SaveResult::Saved : SaveResult::WriteFailed;
}

void ReportUnattendedSaveFailure(const wxString& what, const wxString& why)
{
    std::fprintf(stderr, "%s\n", wxString::Format(_("Could not save %s: %s"), what, why).utf8_str().data());
}
