#pragma once

#include <p11-kit/pkcs11.h>

#include "shell/WizardDialog.h"

class CSecureTextControl;
class wxStaticBitmap;
class wxTextCtrl;

// The off-line PIN unlock wizard, step 3: the helpdesk's response and the new PIN, checked as
// they are typed. The PIN fields open only for a complete response, and the forward button
// only once the response is complete and the new PIN and its confirmation are equal and long
// enough.
class COLPUWzdPage4 : public CWizardDialog {
public:
    COLPUWzdPage4(wxWindow* parent, CK_ULONG responseLength, CK_ULONG minPinLength, CK_ULONG maxPinLength);
    ~COLPUWzdPage4() override;

    void CreateControls(wxPanel* panel) override;
    void InitPageState() override;

    wxString GetResponse() const;
    // The new PIN itself; the caller wipes its copy.
    wxString GetNewPin() const;

    // Keeps a PIN field within the maximum length (and ASCII when so configured) by putting the
    // remembered text back, then remembers the field's text. True when the text it keeps is at
    // least minimum bytes long, and never for an empty text.
    bool CheckPinField(CSecureTextControl* field, wxString& remembered, CK_ULONG minimum, CK_ULONG maximum);

    // A response is complete when it holds nothing but hexadecimal digits and blanks, and its
    // digits make exactly length bytes.
    static bool IsCompleteResponse(const wxString& response, CK_ULONG length);

private:
    void OnTextChanged(wxCommandEvent& event);
    void CheckResponse(bool& complete);
    void ShowIndicator(wxStaticBitmap* indicator, bool passed);
    wxSizer* IndicatorRow(wxWindow* panel, wxStaticBitmap*& indicator, const char* picture, const wxString& text);

    CK_ULONG m_responseLength;
    CK_ULONG m_minPinLength;
    CK_ULONG m_maxPinLength;
    bool m_limitToAscii;
    wxTextCtrl* m_response = nullptr;
    CSecureTextControl* m_newPin = nullptr;
    CSecureTextControl* m_confirmPin = nullptr;
    wxStaticBitmap* m_responseIndicator = nullptr;
    wxStaticBitmap* m_minimumIndicator = nullptr;
    wxStaticBitmap* m_maximumIndicator = nullptr;
    wxStaticBitmap* m_equalityIndicator = nullptr;
    wxString m_rememberedNewPin;
    wxString m_rememberedConfirmPin;
    wxString m_rememberedResponse;
    bool m_responseComplete = false;
    bool m_checking = false;  // putting a text back raises a change of its own
};
