#pragma once

#include "integration/AddTaskFilePage.h"

class wxCheckBox;

// Page 2: the application to start, its parameters, and whether it closes with the token.
class CAddTaskWzd3a : public CAddTaskFilePage {
public:
    explicit CAddTaskWzd3a(wxWindow* parent);
    void CreateControls(wxPanel* panel) override;

    std::unique_ptr<CTask> CreateTask() const override;

private:
    wxTextCtrl* m_parameters = nullptr;
    wxCheckBox* m_closeOnRemove = nullptr;
};
