/*
 * Declares the name-entry wizard page; GetTaskName returns the field's current text.
 */
#pragma once

#include "integration/AddTaskPage.h"

class wxTextCtrl;

// Page 5: the task's name.
class CAddTaskWzd5 : public CAddTaskPage {
public:
    explicit CAddTaskWzd5(wxWindow* parent);
    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;

    wxString GetTaskName() const;

private:
    void OnTextChanged(wxCommandEvent& event);

    wxTextCtrl* m_name = nullptr;
};
