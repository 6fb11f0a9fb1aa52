/*
 * Builds the dialog that picks the user PIN's timeout: a slider bounded by two machine settings,
 * and a check box that stands for no timeout. While the box is checked the slider is disabled, and
 * GetTimeout reads either -1 or the slider's value.
 */
#include "tokenops/ChgPinTimeoutDlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "core/Settings.h"
#include "shell/DialogHelpers.h"
#include "shell/ToolkitLooks.h"

namespace {

// The slider never goes below this, whatever the machine's setting says.
constexpr int kLowestTimeout = 20;
// Where the slider rests while there is no timeout.
constexpr int kDisabledPosition = 60;

}  // namespace

wxBEGIN_EVENT_TABLE(CChgPinTimeoutDlg, wxDialog)
    EVT_CHECKBOX(wxID_ANY, CChgPinTimeoutDlg::OnDisableChecked)
    EVT_ACTIVATE(CChgPinTimeoutDlg::OnActivate)
wxEND_EVENT_TABLE()

CChgPinTimeoutDlg::CChgPinTimeoutDlg(wxWindow* parent, const wxString& tokenName, int32_t currentTimeout)
    : wxDialog(parent, wxID_ANY, _("Change PIN Timeout"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      m_currentTimeout(currentTimeout)
{
    // Settings above 0x7FFFFFFF are cut there so the cast to int stays positive, and anything
    // below 20 is raised to 20. Example: a minimum setting of 10 gives 20.
    const int lowest = std::max<int>(kLowestTimeout, static_cast<int>(std::min<uint32_t>(
                                                         GetSettings().ReadSettingDword("kestrova.pin.mintimeout", 20),
                                                         0x7FFFFFFF)));
    // The highest value is never below the lowest: a maximum setting of 15 with the lowest at 20
    // gives a slider fixed at 20.
    const int highest = std::max<int>(lowest, static_cast<int>(std::min<uint32_t>(
                                                  GetSettings().ReadSettingDword("kestrova.pin.maxtimeout", 1800),
                                                  0x7FFFFFFF)));
    const bool disabled = currentTimeout == -1;
    // With no timeout the slider rests at 60, clamped to the range, so it shows 40 when the
    // highest is 40; a current value outside the range is clamped too, so 5 shows as 20 with the
    // default minimum.
    const int shown = std::clamp<int>(disabled ? kDisabledPosition : currentTimeout, lowest, highest);

    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* heading = CreateBoldLabel(this, wxString::Format(_("Changing the PIN timeout for \"%s\":"), tokenName));
    column->Add(heading, 0, wxALL, 10);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, _("Set the new timeout (seconds):")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    DrawSliderValuesAsText();
    m_slider = new wxSlider(this, wxID_ANY, shown, lowest, highest, wxDefaultPosition, wxSize(250, -1),
                            wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL, wxDefaultValidator,
                            "slider");
    row->Add(m_slider, 1, wxEXPAND);
    column->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    m_disabled = new wxCheckBox(this, wxID_ANY, _("PIN timeout disabled"), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "check");
    column->Add(m_disabled, 0, wxALL, 10);

    auto* ok = new wxButton(this, wxID_OK, _("&OK"));
    ok->SetDefault();
    column->Add(CreateOkCancelRow(ok, new wxButton(this, wxID_CANCEL, _("&Cancel"))), 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(column);
    Centre();

    // The start state is set by hand after layout, because SetValue on a check box sends no event
    // to OnDisableChecked.
    m_disabled->SetValue(disabled);
    m_slider->Enable(!disabled);
    if (disabled)
        m_disabled->SetFocus();
    else
        m_slider->SetFocus();
}

int32_t CChgPinTimeoutDlg::GetTimeout() const
{
    // While the box is checked, the slider's position is ignored.
    return m_disabled->GetValue() ? -1 : m_slider->GetValue();
}

void CChgPinTimeoutDlg::OnDisableChecked(wxCommandEvent&)
{
    const bool disabled = m_disabled->GetValue();
    m_slider->Enable(!disabled);
    // When the box is checked, the focus stays on it.
    if (!disabled)
        m_slider->SetFocus();
}

// The slider, or the check box, has the keys from the start but shows nothing of it until a key
// is pressed: the window shows where the keys are as soon as it is the active one.
void CChgPinTimeoutDlg::OnActivate(wxActivateEvent& event)
{
    // Skipped so that the dialog's own activation handling still runs.
    event.Skip();
    if (event.GetActive())
        ShowKeyboardFocus(GetHandle());
}
