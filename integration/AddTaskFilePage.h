#pragma once

#include <memory>

#include "integration/AddTaskPage.h"

class CTask;
class wxBitmapButton;
class wxTextCtrl;

// A page that asks for the file the task runs (the application or the plug-in): Next stays
// off until one is named, and a browse button fills it from a file chooser.
class CAddTaskFilePage : public CAddTaskPage {
public:
    CAddTaskFilePage(wxWindow* parent, const wxString& title, const wxString& chooserTitle, const wxString& wildcard);
    void InitPageState() override;

    virtual std::unique_ptr<CTask> CreateTask() const = 0;

protected:
    // The file's text field and its browse button, for the page to lay out.
    wxTextCtrl* CreateFileField(wxPanel* panel);
    wxBitmapButton* CreateBrowseButton(wxPanel* panel);
    wxString FilePath() const;

private:
    void OnTextChanged(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);

    wxString m_chooserTitle;
    wxString m_wildcard;
    wxTextCtrl* m_file = nullptr;
};
