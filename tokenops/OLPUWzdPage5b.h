#pragma once

#include <p11-kit/pkcs11.h>

#include "shell/WizardDialog.h"

class wxStaticText;
class wxWindow;

// The off-line PIN unlock wizard: the page after a failed unlock, with the tries the
// credential has left.
class COLPUWzdPage5b : public CWizardDialog {
public:
    explicit COLPUWzdPage5b(wxWindow* parent);

    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;

    void SetTriesRemaining(CK_ULONG count);
    // Why the unlock failed: the response was refused (the default), or the token accepted it
    // but refused the new PIN.
    void SetPinRefused(bool refused);

private:
    wxWindow* m_responseRefused = nullptr;
    wxWindow* m_pinRefused = nullptr;
    wxStaticText* m_tries = nullptr;
};
