#include "core/SavedFile.h"

#include "platform/AtomicFile.h"

SaveResult SaveWholeFile(const wxString& path, const std::string& bytes, unsigned mode)
{
    const wxCharBuffer narrow = path.fn_str();
    platform::AtomicFile file;
    if (!narrow.data() || narrow.length() == 0 || !file.Open(narrow.data()))
        return SaveResult::OpenFailed;
    return file.Write(bytes.data(), bytes.size()) && file.Commit(mode) ? SaveResult::Saved : SaveResult::WriteFailed;
}
