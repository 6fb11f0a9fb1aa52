#pragma once

#include <memory>

#include "integration/AddTaskPage.h"

class CTask;
class wxTextCtrl;

// Page 3: the plug-in library to call.
class CAddTaskWzd3b : public CAddTaskPage {
public:
    explicit CAddTaskWzd3b(wxWindow* parent);
    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;

    std::unique_ptr<CTask> CreateTask() const;

private:
    void OnTextChanged(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);

    wxTextCtrl* m_library = nullptr;
};
