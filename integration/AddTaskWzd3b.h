#pragma once

#include "integration/AddTaskFilePage.h"

// Page 3: the plug-in library to call.
class CAddTaskWzd3b : public CAddTaskFilePage {
public:
    explicit CAddTaskWzd3b(wxWindow* parent);
    void CreateControls(wxPanel* panel) override;

    std::unique_ptr<CTask> CreateTask() const override;
};
