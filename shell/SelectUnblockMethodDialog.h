#pragma once

#include <wx/dialog.h>

class wxRadioButton;

// Lets the user choose how a locked PIN is unlocked when the token allows both ways.
class CSelectUnblockMethodDialog : public wxDialog {
public:
    enum Method { kUnlockWithPuk = 1, kOfflineUnlock = 2 };

    explicit CSelectUnblockMethodDialog(wxWindow* parent);

    int GetSelectedMethod() const;

private:
    wxRadioButton* m_withPuk;
    wxRadioButton* m_offline;
};
