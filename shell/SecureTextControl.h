#pragma once

#include <wx/textctrl.h>

// A single-line field for a secret (PIN, PUK, password). The control keeps the secret itself; the
// native entry only ever holds mask characters, so the secret never reaches the entry's buffer,
// the clipboard, a selection, an input method or a drag. Text arrives through the control's own
// key handling alone: whatever else puts text into the entry (paste keys, the middle button, a
// drop, an input method) is taken back out and never becomes part of the secret. The secret is
// wiped when the control is cleared, changed or destroyed.
//
// The owner sees every change of the secret as one wxEVT_TEXT (without the secret in it; a value
// set from inside that event's own handler raises none) and,
// with wxTE_PROCESS_ENTER, Enter as wxEVT_TEXT_ENTER. The maximum length counts bytes of the
// secret's UTF-8 form; a character typed beyond it is still taken, after a beep, so that the
// owner can show the secret as too long. The minimum length is kept for the owner.
class CSecureTextControl : public wxTextCtrl {
public:
    CSecureTextControl(wxWindow* parent, wxWindowID id, int minLength, unsigned maxLength, const wxSize& size,
                       bool allowNonAscii, long style);
    ~CSecureTextControl() override;

    wxString GetValue() const override;
    void SetValue(const wxString& value) override;
    wxString GetLineText(long lineNo) const override;
    int GetLineLength(long lineNo) const override;
    void Clear() override;
    void AppendText(const wxString& text) override;

    int GetMinLength() const { return m_minLength; }
    unsigned GetMaxLength() const { return m_maxLength; }
    // Characters and UTF-8 bytes of the secret, without copying it.
    size_t GetSecretLength() const { return m_secret.length(); }
    size_t GetSecretByteLength() const;

    // Width in pixels for secret fields: 130 until the mask has been measured (here or by the
    // settings table, which keeps the measurement), the measured width afterwards.
    static int GetDefaultWidth();
    // Measures 18 mask characters in the default GUI font on the window.
    static int MeasureDefaultWidth(wxWindow* window);

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnTextChanged(wxCommandEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnIgnoredCommand(wxCommandEvent& event);
    void OnIgnoredCommandUpdate(wxUpdateUIEvent& event);

    bool IsRefused(wxChar character) const;
    void Refuse();
    void DeleteAt(bool forward);
    void InsertCharacter(wxChar character);
    void TakeKeySelection(long& from, long& to);
    void ReplaceSecret(wxString secret);
    void ShowMask(long caret);
    void NotifyOwner();

    wxString m_secret;
    int m_minLength;
    unsigned m_maxLength;
    bool m_allowNonAscii;
    // Set while the control writes the mask itself; those changes are not the user's.
    bool m_writingMask = false;
    // Set while the control tells its owner of a change of the secret.
    bool m_notifying = false;
    // The selection when the key went down. The native entry deletes its selected masks on a
    // key press before the key reaches the control, so the selection the key acts on must be
    // taken before that.
    bool m_keySelectionTaken = false;
    long m_keyFrom = 0;
    long m_keyTo = 0;
};
