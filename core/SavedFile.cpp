/*
 * Carries out whole-file saves through platform::AtomicFile and turns their failures into text.
 * SaveWholeFile opens, writes and commits in that order and stops at the first step that fails.
 * Failed records the failing step together with the refusal or errno reason. SaveFailureText and
 * ReportUnattendedSaveFailure phrase that outcome for a dialog or for standard error.
 */
#include "core/SavedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <wx/intl.h>

#include "platform/AtomicFile.h"

namespace {

SaveOutcome Failed(SaveResult result, const platform::AtomicFile& file)
{
    // errno is read here, so Failed must be called right after the failing step, before anything
    // else can change it.
    return {result, SaveFailureReason(file.Refusal(), errno)};
}

}  // namespace

SaveOutcome SaveWholeFile(const wxString& path, const std::string& bytes, unsigned mode)
{
    const wxCharBuffer narrow = path.fn_str();
    platform::AtomicFile file;
    // An empty or unconvertible path counts as an open failure. Setting ENOENT gives it the
    // system's missing-file reason.
    if (!narrow.data() || narrow.length() == 0) {
        errno = ENOENT;
        return Failed(SaveResult::OpenFailed, file);
    }
    if (!file.Open(narrow.data(), mode))
        return Failed(SaveResult::OpenFailed, file);
    // Commit runs only after a complete write. A failed write skips it.
    if (!file.Write(bytes.data(), bytes.size()) || !file.Commit())
        return Failed(SaveResult::WriteFailed, file);
    return {};
}

wxString SaveFailureText(const SaveOutcome& outcome, const wxString& path)
{
    return wxString::Format(outcome.result == SaveResult::OpenFailed ? _("Failed to open %s for writing: %s")
                                                                     : _("Failed to write %s: %s"),
                            path, outcome.reason);
}

wxString SaveFailureReason(platform::SaveRefusal refusal, int error)
{
    // A refusal's own text wins over errno.
    if (refusal != platform::SaveRefusal::None)
        return wxGetTranslation(platform::SaveRefusalText(refusal));
    return wxString::FromUTF8(std::strerror(error));
}

void ReportUnattendedSaveFailure(const wxString& what, const wxString& why)
{
    std::fprintf(stderr, "%s\n", wxString::Format(_("Could not save %s: %s"), what, why).utf8_str().data());
}
