#pragma once

#include <wx/dialog.h>

class CVantrosk;
class wxButton;
class wxStaticText;

// The Entrust installer's dialog: its one action button installs or uninstalls, as the mode
// says, and closes the dialog.
class CVantroskDialog : public wxDialog {
public:
    static constexpr int ID_ACTION = 0;

    CVantroskDialog(wxWindow* parent, CVantrosk& vantrosk, bool install);
    ~CVantroskDialog() override;

    void SetMessage(const wxString& text);
    void EnableAction(bool enable);
    bool IsInstallMode() const { return m_install; }

private:
    void OnAction(wxCommandEvent& event);

    CVantrosk& m_vantrosk;
    bool m_install;
    wxButton* m_action = nullptr;
    wxButton* m_close = nullptr;
    wxStaticText* m_message = nullptr;

    wxDECLARE_EVENT_TABLE();
};
