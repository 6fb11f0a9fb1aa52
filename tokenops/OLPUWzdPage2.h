#pragma once

#include <wx/arrstr.h>

#include "shell/WizardDialog.h"

class wxComboBox;

// The off-line PIN unlock wizard, step 1: the user picks the unlock algorithm the helpdesk
// names.
class COLPUWzdPage2 : public CWizardDialog {
public:
    COLPUWzdPage2(wxWindow* parent, const wxArrayString& algorithmNames);

    void CreateControls(wxPanel* panel) override;

    // Index of the algorithm chosen; 0 for the first.
    int GetSelectedAlgorithm() const;

private:
    wxArrayString m_algorithmNames;
    wxComboBox* m_algorithms = nullptr;
};
