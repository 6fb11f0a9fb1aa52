#pragma once

#include <cstdint>

#include "integration/AddTaskPage.h"

// Page 7: the task could not be stored.
class CAddTaskWzd6b : public CAddTaskPage {
public:
    explicit CAddTaskWzd6b(wxWindow* parent);
    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;

    // Says why the registry refused the task, with the advice on user rights only where the
    // rights were at fault: a hive another program holds asks for another try instead.
    void SetFailure(uint32_t result);

private:
    void Fill(const wxString& reason, bool rights);

    wxPanel* m_panel = nullptr;
};
