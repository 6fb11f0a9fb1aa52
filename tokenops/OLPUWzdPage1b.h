#pragma once

#include "shell/WizardDialog.h"

// The off-line PIN unlock wizard: the page of a token whose off-line unlock credential is
// missing, locked or to be changed.
class COLPUWzdPage1b : public CWizardDialog {
public:
    explicit COLPUWzdPage1b(wxWindow* parent);

    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;
};
