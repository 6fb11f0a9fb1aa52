#pragma once

#include <memory>

#include "integration/AddTaskPage.h"

class CTask;
class wxCheckBox;
class wxTextCtrl;

// Page 2: the application to start, its parameters, and whether it closes with the token.
class CAddTaskWzd3a : public CAddTaskPage {
public:
    explicit CAddTaskWzd3a(wxWindow* parent);
    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;

    std::unique_ptr<CTask> CreateTask() const;

private:
    void OnTextChanged(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);

    wxTextCtrl* m_application = nullptr;
    wxTextCtrl* m_parameters = nullptr;
    wxCheckBox* m_closeOnRemove = nullptr;
};
