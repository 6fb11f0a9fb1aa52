#pragma once

#include <vector>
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

    // One change of a key, made together with others by Change.
    struct Edit {
        enum class Kind {
            Set,            // as Write
            SetWhereValue,  // as Write, where the key holds a value (HasValue), else nothing
            Delete,         // as Delete
        };
        Kind kind = Kind::Set;
        wxString section;
        wxString key;
        wxString value;
    };
    // Makes the edits in their order on one reading of the file and writes it once, so that
    // the file gets all of them or none. Where none alters anything the file is not written (a
    // missing one is not made). False when the file could not be written; Problem tells why.
    bool Change(const std::vector<Edit>& edits);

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
