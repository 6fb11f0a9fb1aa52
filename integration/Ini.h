#pragma once

#include <wx/string.h>

#include "platform/AtomicFile.h"

struct IniFileRead;

// A profile-string file by name: every call reads the file afresh, and every change rewrites
// it through a temporary file and a rename, in the encoding the file is in (UTF-8, or UTF-16
// with its byte-order mark), so a failed write leaves the old file whole and a written one
// keeps every byte the change does not concern. A file in another encoding, or one that is no
// regular file, too large or unreadable, is never changed.
// Group and key names are matched without regard to case; values come with blanks around
// them and one pair of enclosing quotes removed, and at most 254 characters of them are seen;
// bytes that are not UTF-8 read as U+FFFD, never as an empty value.
class CIni {
public:
    explicit CIni(const wxString& path);
    virtual ~CIni() = default;

    // True when the key holds a value that is not empty.
    bool HasValue(const wxString& section, const wxString& key) const;
    // The value, or the default when the key is missing; true when the result is not empty.
    bool Read(const wxString& section, const wxString& key, const wxString& defaultValue, wxString& value) const;
    // False when the file could not be written; Problem tells why.
    bool Write(const wxString& section, const wxString& key, const wxString& value);
    // Removes the key; a key that is not there leaves the file as it is. False when the file
    // could not be written; Problem tells why.
    bool Delete(const wxString& section, const wxString& key);

    // What is wrong with the file, in a few words for the user ("it is not a regular file"):
    // after a failed Write or Delete, why it failed; otherwise what keeps the file as it is now
    // from being read and changed. Empty when nothing does (a missing file is created).
    wxString Problem() const;

private:
    void Fail(const IniFileRead& read);
    void Fail(platform::SaveRefusal refusal, int error);

    wxString m_path;
    wxString m_problem;
};
