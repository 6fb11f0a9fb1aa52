#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;

// The program's own message box. The style word takes the toolkit's icon flags: wxICON_WARNING,
// wxICON_ERROR, wxICON_QUESTION (Yes and No instead of OK; with wxNO_DEFAULT, No is the default
// button and has the focus) or wxICON_INFORMATION. The box ends
// with wxID_OK for OK or Yes and with wxID_CANCEL for No or the close box. With a countdown the
// box closes itself after that many seconds, as the close box would (so a question is a no).
class CMessageDialog : public wxDialog {
public:
    CMessageDialog(wxWindow* parent, const wxString& caption, const wxString& text, long style,
                   unsigned countdownSeconds = 0);

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnCountdownTick(wxTimerEvent& event);
    void ShowRemainingSeconds();

    wxString m_caption;
    unsigned m_secondsLeft;
    wxTimer m_countdown;
};
