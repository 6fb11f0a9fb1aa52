#pragma once

#include <wx/dialog.h>

class CSecureTextControl;
class wxButton;
class wxStaticBitmap;

// Asks for a token's PIN before a login. OK is possible only while the PIN's length lies within
// the token's limits; an empty PIN is never accepted (sent to a token it would cost a try).
// Ends with wxID_OK or wxID_CANCEL; the PIN is wiped with the dialog.
class CPinEntryDialog : public wxDialog {
public:
    // For a PIN whose token counts its tries: a warning when tries were lost or one is left.
    CPinEntryDialog(wxWindow* parent, const wxString& tokenLabel, unsigned minLength, unsigned maxLength,
                    unsigned maxTries, unsigned triesLeft, bool firstPrompt);
    // For a token that only flags a low count or a final try.
    CPinEntryDialog(wxWindow* parent, const wxString& tokenLabel, unsigned minLength, unsigned maxLength,
                    bool pinCountGood, bool finalTry, bool firstPrompt);

    wxString GetPin() const;

private:
    struct Warning {
        bool shown;
        wxString text;
    };
    static Warning TriesWarning(unsigned maxTries, unsigned triesLeft);
    static Warning FlagsWarning(bool pinCountGood, bool finalTry);

    CPinEntryDialog(wxWindow* parent, const wxString& tokenLabel, unsigned minLength, unsigned maxLength,
                    const Warning& warning, bool firstPrompt);
    void OnPinChanged(wxCommandEvent& event);
    void OnPinEnter(wxCommandEvent& event);
    void ShowRuleStates();

    unsigned m_minLength;
    unsigned m_maxLength;
    bool m_minimumReached = false;
    bool m_maximumKept = true;
    CSecureTextControl* m_pin = nullptr;
    wxButton* m_ok = nullptr;
    wxStaticBitmap* m_minimumIndicator = nullptr;
    wxStaticBitmap* m_maximumIndicator = nullptr;
};
