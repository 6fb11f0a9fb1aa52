#pragma once

#include "shell/WizardDialog.h"

// The off-line PIN unlock wizard: the welcome page.
class COLPUWzdPage1a : public CWizardDialog {
public:
    explicit COLPUWzdPage1a(wxWindow* parent);

    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;
};
