#pragma once

#include "integration/AddTaskPage.h"

class wxRadioButton;

// Page 1: an application or a plug-in.
class CAddTaskWzd2 : public CAddTaskPage {
public:
    explicit CAddTaskWzd2(wxWindow* parent);
    void CreateControls(wxPanel* panel) override;

    bool IsApplicationChosen() const;

private:
    // One group: the toolkit keeps the two exclusive.
    wxRadioButton* m_application = nullptr;
    wxRadioButton* m_plugin = nullptr;
};
