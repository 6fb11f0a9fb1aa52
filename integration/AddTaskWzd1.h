/*
 * Declares the opening page, which holds no state beyond its add-task page base.
 */
#pragma once

#include "integration/AddTaskPage.h"

// Page 0: welcome.
class CAddTaskWzd1 : public CAddTaskPage {
public:
    explicit CAddTaskWzd1(wxWindow* parent);
    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;
};
