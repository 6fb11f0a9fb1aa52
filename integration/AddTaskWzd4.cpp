/*
 * Runs the wizard step that decides which tokens a new task applies to, and from that the registry
 * key path the task will be stored under. CreateControls builds the radio pair, the token choice
 * and the read-only label and serial fields; LoadTokens must then fill the choice from the slots
 * the token monitor reports present. The handlers keep m_keyPath in step with the controls:
 * choosing all tokens resets it to kAllCardsTasksKey, and a chosen token with a label sets it to a
 * key beneath kSpecificCardsTasksKey. Token reads run behind busy boxes, and a read cut short by a
 * shut-down returns without touching the choice or the key.
 */
#include "integration/AddTaskWzd4.h"

#include <cstdint>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/TokenMonitor.h"
#include "integration/TaskRegistry.h"
#include "shell/BusyBox.h"
#include "shell/SlotRefresh.h"

// The key path starts at the all-tokens key, matching the all-tokens radio button that
// CreateControls selects.
CAddTaskWzd4::CAddTaskWzd4(wxWindow* parent, CTokenMonitor* tokenMonitor)
    : CAddTaskPage(parent, _("Step 3: Select the tokens the task applies to")),
      m_tokenMonitor(tokenMonitor),
      m_keyPath(kAllCardsTasksKey)
{
}

void CAddTaskWzd4::CreateControls(wxPanel* panel)
{
    wxBoxSizer* column =
        StartPage(panel, _("Step 3: Select the tokens the task applies to"),
                  _("Please specify whether this task applies to all tokens or only to a specific token:"));
    // One group, created one after the other: the toolkit keeps the two exclusive.
    m_allTokens = new wxRadioButton(panel, ID_TASK_ALL_TOKENS, _("This task applies to all tokens"),
                                    wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_oneToken = new wxRadioButton(panel, ID_TASK_ONE_TOKEN, _("This task only applies to the following token:"));
    m_allTokens->SetValue(true);
    m_tokens = new wxChoice(panel, ID_TASK_TOKEN_CHOICE);
    m_label = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    m_withSerial = new wxCheckBox(panel, ID_TASK_WITH_SERIAL, _("Token serial number:"));
    // Ticked by default, so a chosen token's key is built with its serial number unless the user
    // unticks it.
    m_withSerial->SetValue(true);
    m_serial = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    // All-tokens mode is the start, so the one-token controls wait for OnOneToken to enable them.
    for (wxWindow* control : std::initializer_list<wxWindow*>{m_tokens, m_label, m_withSerial, m_serial})
        control->Disable();

    // Two columns, the second growing so the choice and the text fields take the spare width.
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(panel, wxID_ANY, _("Select token:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_tokens, 1, wxEXPAND);
    grid->Add(new wxStaticText(panel, wxID_ANY, _("Token label:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_label, 1, wxEXPAND);
    grid->Add(m_withSerial, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_serial, 1, wxEXPAND);

    column->Add(m_allTokens, 0, wxALL, 10);
    column->Add(new wxStaticLine(panel), 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    column->Add(m_oneToken, 0, wxALL, 10);
    column->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 30);

    m_allTokens->Bind(wxEVT_RADIOBUTTON, &CAddTaskWzd4::OnAllTokens, this);
    m_oneToken->Bind(wxEVT_RADIOBUTTON, &CAddTaskWzd4::OnOneToken, this);
    m_tokens->Bind(wxEVT_CHOICE, &CAddTaskWzd4::OnTokenChosen, this);
    m_withSerial->Bind(wxEVT_CHECKBOX, &CAddTaskWzd4::OnSerialToggled, this);
}

void CAddTaskWzd4::LoadTokens()
{
    const std::vector<CK_SLOT_ID> slots = m_tokenMonitor->GetPresentSlots();
    m_tokens->Clear();
    ClearTokenFields();
    // With no token present, one-token mode cannot be used: its radio is disabled and the page
    // falls back to all tokens, which re-enables Forward and resets the key path.
    if (slots.empty()) {
        m_oneToken->Disable();
        ChooseAllTokens();
        return;
    }
    m_oneToken->Enable();
    const std::optional<std::vector<wxString>> labels = ReadLabels(slots);
    // The read was cut short by a shut-down, so the choice is left empty.
    if (!labels)
        return;
    // Labels match slots by index because ReadLabels returns one per slot; each slot ID is stored
    // as the item's client data through uintptr_t so ShowChosenToken can cast it back.
    for (size_t i = 0; i < slots.size(); ++i)
        m_tokens->Append((*labels)[i], reinterpret_cast<void*>(static_cast<uintptr_t>(slots[i])));
    // The choice was just cleared, so in one-token mode nothing is chosen and Forward stays off
    // until a token is picked.
    if (m_oneToken->GetValue())
        EnableForwardButton(false);
}

std::optional<std::vector<wxString>> CAddTaskWzd4::ReadLabels(const std::vector<CK_SLOT_ID>& slots)
{
    // The tokens are read afresh, which may wait for what another program holds (the store, a
    // card): the window answers meanwhile. The monitor outlives a read the shut-down cuts short.
    CTokenMonitor* monitor = m_tokenMonitor;
    return CallBehindBusyBox<std::vector<wxString>>(this, _("Reading the tokens..."), ModuleCallKind::MayBeGivenUp, [monitor, slots] {
        std::vector<wxString> labels;
        for (CK_SLOT_ID slot : slots) {
            const std::optional<CTokenState> token = monitor->RefreshSlot(slot);
            // An unreadable slot still gets an empty label, which keeps one label per slot.
            labels.push_back(token ? token->labelText : wxString());
        }
        return labels;
    });
}

void CAddTaskWzd4::OnAllTokens(wxCommandEvent&)
{
    ChooseAllTokens();
}

void CAddTaskWzd4::ChooseAllTokens()
{
    m_allTokens->SetValue(true);
    for (wxWindow* control : std::initializer_list<wxWindow*>{m_tokens, m_label, m_serial, m_withSerial})
        control->Disable();
    EnableForwardButton(true);
    m_keyPath = kAllCardsTasksKey;
}

void CAddTaskWzd4::OnOneToken(wxCommandEvent&)
{
    m_tokens->Enable();
    m_label->Enable();
    m_withSerial->Enable();
    // The serial field stays disabled while the checkbox is unticked.
    m_serial->Enable(m_withSerial->GetValue());
    ShowChosenToken();
}

void CAddTaskWzd4::OnTokenChosen(wxCommandEvent&)
{
    ShowChosenToken();
}

void CAddTaskWzd4::OnSerialToggled(wxCommandEvent&)
{
    m_serial->Enable(m_withSerial->GetValue());
    // Toggling changes the form of the key, so a chosen token is read again to rebuild m_keyPath;
    // with none chosen there is nothing to rebuild.
    if (m_tokens->GetSelection() != wxNOT_FOUND)
        ShowChosenToken();
}

void CAddTaskWzd4::ShowChosenToken()
{
    const int chosen = m_tokens->GetSelection();
    // An empty entry is a slot whose label could not be read when the list was filled; it leaves
    // Forward off.
    if (chosen == wxNOT_FOUND || m_tokens->GetString(chosen).empty()) {
        EnableForwardButton(false);
        ClearTokenFields();
        return;
    }
    // Reverses the cast made when the item was appended.
    const auto slot = static_cast<CK_SLOT_ID>(reinterpret_cast<uintptr_t>(m_tokens->GetClientData(chosen)));
    const SlotRefresh refresh = RefreshSlotBehindBusyBox(this, _("Reading the token..."), *m_tokenMonitor, slot);
    // The read was cut short: the fields, the button and the key keep their previous state.
    if (refresh.cutShort)
        return;
    const std::optional<CTokenState>& token = refresh.record;
    // A token taken out since the list was filled has no label left to name it by.
    if (!token || token->rawLabel.IsEmpty()) {
        EnableForwardButton(false);
        ClearTokenFields();
        return;
    }
    EnableForwardButton(true);
    m_label->SetValue(token->labelText);
    m_serial->SetValue(token->serialText);
    // For example, with the box ticked, the key is kSpecificCardsTasksKey, a backslash, then
    // TokenKey's text for the token built with its serial; unticked, TokenKey is asked for the
    // form without it.
    m_keyPath = wxString(kSpecificCardsTasksKey) + "\\" + TokenKey(*token, m_withSerial->GetValue());
}

void CAddTaskWzd4::ClearTokenFields()
{
    m_label->Clear();
    m_serial->Clear();
}
