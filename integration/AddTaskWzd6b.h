#pragma once

#include "integration/AddTaskPage.h"

// Page 7: the task could not be stored.
class CAddTaskWzd6b : public CAddTaskPage {
public:
    explicit CAddTaskWzd6b(wxWindow* parent);
    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;
};
