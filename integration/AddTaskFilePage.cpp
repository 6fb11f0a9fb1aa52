/*
 * Base for the wizard pages that ask for a file. CreateFileField and CreateBrowseButton build the
 * text field and the browse button for a derived page to lay out. Next is turned on only while the
 * field holds text, both when the user types and when the file chooser fills the field.
 * InitPageState starts the page with Next off. FilePath reads the field, so CreateFileField must
 * have run before it is called.
 */
#include "integration/AddTaskFilePage.h"

#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/filename.h>
#include <wx/textctrl.h>

#include "shell/DialogHelpers.h"

CAddTaskFilePage::CAddTaskFilePage(wxWindow* parent, const wxString& title, const wxString& chooserTitle,
                                   const wxString& wildcard)
    : CAddTaskPage(parent, title), m_chooserTitle(chooserTitle), m_wildcard(wildcard)
{
}

void CAddTaskFilePage::InitPageState()
{
    EnableForwardButton(false);
}

wxTextCtrl* CAddTaskFilePage::CreateFileField(wxPanel* panel)
{
    m_file = new wxTextCtrl(panel, wxID_ANY);
    m_file->Bind(wxEVT_TEXT, &CAddTaskFilePage::OnTextChanged, this);
    return m_file;
}

wxBitmapButton* CAddTaskFilePage::CreateBrowseButton(wxPanel* panel)
{
    auto* button = new wxBitmapButton(panel, ID_TASK_BROWSE, wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_BUTTON));
    button->Bind(wxEVT_BUTTON, &CAddTaskFilePage::OnBrowse, this);
    return button;
}

wxString CAddTaskFilePage::FilePath() const
{
    return m_file->GetValue();
}

void CAddTaskFilePage::OnTextChanged(wxCommandEvent& event)
{
    // Skip lets any other handler of the same text event run as well.
    EnableForwardButton(!m_file->IsEmpty());
    event.Skip();
}

void CAddTaskFilePage::OnBrowse(wxCommandEvent&)
{
    const wxString current = m_file->GetValue();
    // The chooser opens in the folder taken from the current text, with that text's file name
    // already filled in.
    wxFileDialog dialog(this, m_chooserTitle, ChooserFolder(current), wxFileName(current).GetFullName(), m_wildcard,
                        wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // Next is set again from the field's new contents, so this path does not depend on
    // ShowChosenPath raising a text event.
    ShowChosenPath(*m_file, dialog.GetPath());
    EnableForwardButton(!m_file->IsEmpty());
}
