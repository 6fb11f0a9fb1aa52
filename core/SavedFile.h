#pragma once

#include <string>

#include <wx/string.h>

#include "platform/SaveTarget.h"

enum class SaveResult { Saved, OpenFailed, WriteFailed };

// How a save ended, and why where it failed: the reason the file was refused, else the
// system's word for the error.
struct SaveOutcome {
    SaveResult result = SaveResult::Saved;
    wxString reason;
    explicit operator bool() const { return result == SaveResult::Saved; }
};

// Saves the bytes as the whole content of the file at the path the user chose, asking for
// these permission bits as an ordinary create does (a file replaced keeps its own; a private
// mode narrows them). The bytes go to a new file beside it that is then renamed over the path
// (a link found there stays, and the file it leads to is replaced so: platform::AtomicFile),
// and a failed save leaves the old file as it was.
SaveOutcome SaveWholeFile(const wxString& path, const std::string& bytes, unsigned mode);

// The words a failed save is shown with: the step that failed, the file and the reason.
wxString SaveFailureText(const SaveOutcome& outcome, const wxString& path);

// A save's reason for failing: the refusal's reason where it was refused, else the system's
// word for the error.
wxString SaveFailureReason(platform::SaveRefusal refusal, int error);

// Tells on standard error, in one line, that a save the program makes of its own accord (a
// window's place, a cache) failed, and why: no box interrupts the user for it, yet it is not
// lost without a word.
void ReportUnattendedSaveFailure(const wxString& what, const wxString& why);
