#pragma once

#include <wx/string.h>

// A profile-string file by name: every call reads the file afresh, and every change rewrites
// it through a temporary file and a rename, so a failed write leaves the old file whole.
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
    // False when the file could not be written.
    bool Write(const wxString& section, const wxString& key, const wxString& value);
    // Removes the key; a key that is not there leaves the file as it is. False when the file
    // could not be written.
    bool Delete(const wxString& section, const wxString& key);

private:
    wxString m_path;
};
