#pragma once

#include "shell/WizardDialog.h"

// The off-line PIN unlock wizard: the page after the new PIN was set.
class COLPUWzdPage5a : public CWizardDialog {
public:
    explicit COLPUWzdPage5a(wxWindow* parent);

    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;
};
