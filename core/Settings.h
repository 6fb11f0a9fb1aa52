#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include <wx/string.h>

class wxWindow;

// The settings table: every machine-wide setting the program consults, named by a dotted key
// such as "kestrova.pin.maxtimeout" and mapped to a key path under HKEY_LOCAL_MACHINE and a
// value name. Callers give their own default, which they get whenever the value cannot be
// read. The table is filled once by the constructor and only read afterwards, so any thread
// may read settings at the same time; every read goes to the registry.
class CSettings {
public:
    CSettings();
    CSettings(const CSettings&) = delete;
    CSettings& operator=(const CSettings&) = delete;

    // A value of at most 4 bytes of any type, taken as a little-endian number.
    bool ReadSettingBool(const wxString& key, bool defaultValue) const;
    uint32_t ReadSettingDword(const wxString& key, uint32_t defaultValue) const;
    // The UTF-16 text up to its first NUL; an empty string value gives the empty text, a value
    // of no bytes at all gives the default.
    wxString ReadSettingString(const wxString& key, const wxString& defaultValue) const;

    // The width in pixels of 18 mask characters in the default GUI font, measured on the
    // first call's window and kept for the whole run. GUI thread only.
    int32_t GetMaskedTextWidth(wxWindow* window);
    // That width once measured, 0 before.
    int32_t GetMeasuredMaskedTextWidth() const { return m_maskedTextMeasured ? m_maskedTextWidth : 0; }

    size_t GetEntryCount() const { return m_entries.size(); }

private:
    // Registry key path under HKEY_LOCAL_MACHINE and value name.
    using Location = std::pair<wxString, wxString>;

    const Location* Find(const wxString& key) const;
    bool ReadNumber(const wxString& key, uint32_t& value) const;

    std::map<wxString, Location> m_entries;
    int32_t m_maskedTextWidth = 0;
    bool m_maskedTextMeasured = false;
};

// The process-wide table, built on the first call.
CSettings& GetSettings();
