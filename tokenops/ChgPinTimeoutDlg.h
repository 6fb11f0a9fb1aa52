#pragma once

#include <cstdint>

#include <wx/dialog.h>

class wxCheckBox;
class wxSlider;

// "Change PIN Timeout": the user PIN's timeout in seconds between the machine's limits, or none.
class CChgPinTimeoutDlg : public wxDialog {
public:
    // currentTimeout: seconds, -1 when there is none.
    CChgPinTimeoutDlg(wxWindow* parent, const wxString& tokenName, int32_t currentTimeout);

    // -1 when "PIN timeout disabled" is checked, else the slider's value.
    int32_t GetTimeout() const;

private:
    void OnDisableChecked(wxCommandEvent& event);
    void OnActivate(wxActivateEvent& event);

    int32_t m_currentTimeout;
    wxSlider* m_slider = nullptr;
    wxCheckBox* m_disabled = nullptr;

    wxDECLARE_EVENT_TABLE();
};
