#pragma once

#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "integration/AddTaskPage.h"

class CTokenMonitor;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxTextCtrl;

// Page 4: all tokens, or one token chosen among those present, by its label alone or by
// label and serial number. Keeps the key under which the task is stored.
class CAddTaskWzd4 : public CAddTaskPage {
public:
    CAddTaskWzd4(wxWindow* parent, CTokenMonitor* tokenMonitor);
    void CreateControls(wxPanel* panel) override;

    // Refills the token choice from the tokens present now, with none chosen.
    void LoadTokens();
    // The key the task's own key goes under.
    wxString GetKeyPath() const { return m_keyPath; }

private:
    void OnAllTokens(wxCommandEvent& event);
    void OnOneToken(wxCommandEvent& event);
    void OnTokenChosen(wxCommandEvent& event);
    void OnSerialToggled(wxCommandEvent& event);
    void ChooseAllTokens();
    void ShowChosenToken();
    // The labels of the tokens in those slots, read afresh; nothing when a shut-down cut it short.
    std::optional<std::vector<wxString>> ReadLabels(const std::vector<CK_SLOT_ID>& slots);
    void ClearTokenFields();

    wxRadioButton* m_allTokens = nullptr;
    wxRadioButton* m_oneToken = nullptr;
    wxChoice* m_tokens = nullptr;
    wxTextCtrl* m_label = nullptr;
    wxCheckBox* m_withSerial = nullptr;
    wxTextCtrl* m_serial = nullptr;
    CTokenMonitor* m_tokenMonitor;
    wxString m_keyPath;
};
