#pragma once

#include <vector>
#include <wx/dialog.h>

#include "integration/BrowserInstaller.h"

class wxButton;
class wxListCtrl;
class wxListEvent;
class wxStaticText;

// The browser installer's dialog: the browsers found, and Install and Uninstall for the one
// selected. It stays open after each action.
class CPelquistDialog : public wxDialog {
public:
    static constexpr int ID_INSTALL = 0;
    static constexpr int ID_UNINSTALL = 1;
    static constexpr int ID_BROWSER_LIST = 2;

    explicit CPelquistDialog(wxWindow* parent);
    ~CPelquistDialog() override;

    // Fills the list; true when any browser was found.
    bool FindBrowsers();
    void AddBrowser(const wxString& name, const wxString& path);
    void SetMessage(const wxString& text);
    const std::vector<BrowserEntry>& GetBrowsers() const { return m_browsers; }

private:
    void OnInstall(wxCommandEvent& event);
    void OnUninstall(wxCommandEvent& event);
    void OnItemSelected(wxListEvent& event);
    void OnListClick(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);
    void EnableActions(bool enable);
    void ShowResult(bool install, BrowserRouteResult result, const wxString& reason);

    std::vector<BrowserEntry> m_browsers;
    long m_selected = -1;
    wxListCtrl* m_list = nullptr;
    wxButton* m_install = nullptr;
    wxButton* m_uninstall = nullptr;
    wxButton* m_close = nullptr;
    wxStaticText* m_message = nullptr;

    wxDECLARE_EVENT_TABLE();
};
