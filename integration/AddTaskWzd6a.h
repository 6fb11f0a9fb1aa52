#pragma once

#include "integration/AddTaskPage.h"

// Page 6: the task was stored.
class CAddTaskWzd6a : public CAddTaskPage {
public:
    explicit CAddTaskWzd6a(wxWindow* parent);
    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;
};
