/*
 * The browser installer's dialog. The constructor lays out the shared installer parts, a
 * single-selection list and three buttons, with Install and Uninstall disabled until a row is
 * selected. AddBrowser grows the list and m_browsers together, so a row index is also an index
 * into m_browsers. Selection events store that index in m_selected. The action handlers check it,
 * run the browser route and report the outcome in a modal box, and the dialog stays open.
 */
#include "integration/PelquistDialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "integration/InstallerDialogParts.h"
#include "resources/IconResources.h"
#include "shell/ListSelection.h"
#include "shell/MessageDialog.h"

// Deselection only disables the actions when nothing stays selected; activation installs at once.
wxBEGIN_EVENT_TABLE(CPelquistDialog, wxDialog)
    EVT_BUTTON(CPelquistDialog::ID_INSTALL, CPelquistDialog::OnInstall)
    EVT_BUTTON(CPelquistDialog::ID_UNINSTALL, CPelquistDialog::OnUninstall)
    EVT_LIST_ITEM_SELECTED(CPelquistDialog::ID_BROWSER_LIST, CPelquistDialog::OnItemSelected)
    EVT_LIST_ITEM_DESELECTED(CPelquistDialog::ID_BROWSER_LIST, CPelquistDialog::OnListClick)
    EVT_LIST_ITEM_ACTIVATED(CPelquistDialog::ID_BROWSER_LIST, CPelquistDialog::OnItemActivated)
wxEND_EVENT_TABLE()

CPelquistDialog::CPelquistDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Brisquet"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    // The program's own icon, as the Entrust installer's: a warning's stood over every success
    // reported here, and the window manager gave the result boxes over this window the same.
    wxIcon icon;
    icon.CopyFromBitmap(LoadIconResource("MAIN"));
    SetIcon(icon);

    // Proportion 0 keeps the message at its own height, so the list, added with proportion 1,
    // takes the spare space.
    InstallerDialogParts parts = BuildInstallerDialogParts(this, "BROWSERSIDE", _("Install Kestrova in Firefox"), 0);
    m_message = parts.message;
    m_list = new wxListCtrl(this, ID_BROWSER_LIST, wxDefaultPosition, wxSize(250, 120), wxLC_LIST | wxLC_SINGLE_SEL);
    parts.column->Add(m_list, 1, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_install = new wxButton(this, ID_INSTALL, _("&Install"));
    m_uninstall = new wxButton(this, ID_UNINSTALL, _("&Uninstall"));
    // Close carries wxID_OK, so wxDialog's standard handling ends a modal run with OK.
    m_close = new wxButton(this, wxID_OK, _("&Close"));
    m_close->SetDefault();
    buttons->Add(m_install, 0, wxRIGHT, 5);
    buttons->Add(m_uninstall, 0, wxRIGHT, 5);
    buttons->Add(m_close, 0);
    // Nothing is selected yet, so there is nothing for Install or Uninstall to act on.
    EnableActions(false);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(parts.top, 1, wxEXPAND);
    all->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizerAndFit(all);
    Centre();
}

CPelquistDialog::~CPelquistDialog() = default;

bool CPelquistDialog::FindBrowsers()
{
    // The leading :: calls the free function of that name, not this method.
    for (const BrowserEntry& browser : ::FindBrowsers())
        AddBrowser(browser.name, browser.path);
    return !m_browsers.empty();
}

void CPelquistDialog::AddBrowser(const wxString& name, const wxString& path)
{
    m_list->InsertItem(m_list->GetItemCount(), name);
    m_browsers.push_back({name, path});
    // Row and entry are added together, keeping row index equal to vector index.
    SelectFirstRow(*m_list);
}

void CPelquistDialog::SetMessage(const wxString& text)
{
    ShowInstallerMessage(this, m_message, text);
}

void CPelquistDialog::EnableActions(bool enable)
{
    m_install->Enable(enable);
    m_uninstall->Enable(enable);
}

void CPelquistDialog::ShowResult(bool install, BrowserRouteResult result, const wxString& reason)
{
    // m_selected is used unchecked here; both callers check it first.
    const wxString& name = m_browsers[static_cast<size_t>(m_selected)].name;
    wxString text;
    wxString caption = _("Success");
    long style = wxICON_INFORMATION;
    switch (result) {
    case BrowserRouteResult::Done:
        // The browser name is appended after the translated sentence, so each translation must end
        // where the name fits.
        text = (install ? _("Kestrova has been successfully installed in ") : _("Kestrova has been successfully uninstalled from "))
            + name;
        break;
    case BrowserRouteResult::PageOpened:
        // The page asks the browser to make the change; whether it did, only the browser knows.
        caption = _("Information");
        // Three paragraphs: the page was opened, the outcome is unknown, and reason tells why the
        // direct change failed.
        text = wxString::Format(install ? _("The installation page of Kestrova was opened in %s.") : _("The uninstallation page of Kestrova was opened in %s."), name)
            + "\n\n" + _("Whether the browser changed its security modules is not known: check them in the browser.")
            + "\n\n" + wxString::Format(_("It could not be done directly: %s"), reason);
        break;
    case BrowserRouteResult::Failed:
        caption = _("Failure");
        style = wxICON_ERROR;
        text = (install ? _("Kestrova failed to install in ") : _("Kestrova failed to uninstall from ")) + name + "\n\n"
            + reason;
        break;
    }
    CMessageDialog box(this, caption, text, style);
    box.ShowModal();
}

void CPelquistDialog::OnInstall(wxCommandEvent&)
{
    // A missing selection (-1) or an index past the list returns at once; for example, 3 with two
    // browsers does nothing.
    if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_browsers.size())
        return;
    wxString reason;
    // The route fills reason, which ShowResult shows on PageOpened and Failed.
    const BrowserRouteResult result = InstallModuleInBrowser(this, m_browsers[static_cast<size_t>(m_selected)].path, &reason);
    ShowResult(true, result, reason);
}

void CPelquistDialog::OnUninstall(wxCommandEvent&)
{
    if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_browsers.size())
        return;
    wxString reason;
    const BrowserRouteResult result =
        UninstallModuleFromBrowser(this, m_browsers[static_cast<size_t>(m_selected)].path, &reason);
    ShowResult(false, result, reason);
}

void CPelquistDialog::OnItemSelected(wxListEvent& event)
{
    EnableActions(true);
    m_selected = event.GetIndex();
}

void CPelquistDialog::OnListClick(wxListEvent&)
{
    // Checking the count means a switch from one row to another leaves the actions enabled,
    // whatever order the deselection and selection events arrive in.
    if (m_list->GetSelectedItemCount() == 0)
        EnableActions(false);
}

void CPelquistDialog::OnItemActivated(wxListEvent& event)
{
    EnableActions(true);
    // The index is stored before installing, since OnInstall reads m_selected.
    m_selected = event.GetIndex();
    // A synthesized button event, so a double-click takes the same path as Install.
    wxCommandEvent install(wxEVT_BUTTON, ID_INSTALL);
    OnInstall(install);
}
