#pragma once

#include <string>

#include <wx/string.h>

enum class SaveResult { Saved, OpenFailed, WriteFailed };

// Saves the bytes as the whole content of the file at the path the user chose, with these
// permission bits. The bytes go to a new file beside it that is then renamed over the path (a
// link found there stays, and the file it leads to is replaced so: platform::AtomicFile), and
// a failed save leaves the old file as it was.
SaveResult SaveWholeFile(const wxString& path, const std::string& bytes, unsigned mode);

// Tells on standard error, in one line, that a save the program makes of its own accord (a
// window's place, a cache) failed, and why: no box interrupts the user for it, yet it is not
// lost without a word.
void ReportUnattendedSaveFailure(const wxString& what, const wxString& why);
