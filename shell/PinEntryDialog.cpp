/*
 * Builds the PIN prompt: an optional two-line warning, the token label, a masked field, two
 * length-rule indicators and OK/Cancel. Both public constructors turn their token's try
 * information into a Warning and delegate to the private constructor, which lays the dialog out.
 * After that, each wxEVT_TEXT from the field recomputes whether the minimum and maximum hold. Only
 * a change in either state redraws the indicators and enables or disables OK, and Enter acts only
 * while both hold.
 */
#include "shell/PinEntryDialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "resources/IconResources.h"
#include "shell/DialogHelpers.h"
#include "shell/SecureTextControl.h"

namespace {

const wxSize kIndicatorSize(16, 16);

wxBitmap Indicator(bool ruleMet)
{
    return LoadIconResource(ruleMet ? "check" : "cross", kIndicatorSize);
}

}  // namespace

CPinEntryDialog::CPinEntryDialog(wxWindow* parent, const wxString& tokenLabel, unsigned minLength,
                                 unsigned maxLength, unsigned maxTries, unsigned triesLeft, bool firstPrompt)
    : CPinEntryDialog(parent, tokenLabel, minLength, maxLength, TriesWarning(maxTries, triesLeft), firstPrompt)
{
}

CPinEntryDialog::CPinEntryDialog(wxWindow* parent, const wxString& tokenLabel, unsigned minLength,
                                 unsigned maxLength, bool pinCountGood, bool finalTry, bool firstPrompt)
    : CPinEntryDialog(parent, tokenLabel, minLength, maxLength, FlagsWarning(pinCountGood, finalTry), firstPrompt)
{
}

// One try left takes priority over the general warning, and any count other than the maximum means
// tries were lost. Example: maxTries 3 with triesLeft 2 gives the lock warning plus "You have 2
// tries remaining"; triesLeft 3 gives no warning.
CPinEntryDialog::Warning CPinEntryDialog::TriesWarning(unsigned maxTries, unsigned triesLeft)
{
    if (triesLeft == 1)
        return {true, _("WARNING: You have only 1 attempt left!")};
    if (triesLeft != maxTries)
        return {true, _("WARNING: Repeated login failures may lock the token!") +
                          wxString::Format(_("\nYou have %d tries remaining"), static_cast<int>(triesLeft))};
    return {false, wxString()};
}

// finalTry is tested first, so it shows the one-attempt warning even when pinCountGood is also
// false.
CPinEntryDialog::Warning CPinEntryDialog::FlagsWarning(bool pinCountGood, bool finalTry)
{
    if (finalTry)
        return {true, _("WARNING: You have only 1 attempt left!")};
    if (!pinCountGood)
        return {true, _("WARNING: Repeated login failures may lock the token!")};
    return {false, wxString()};
}

CPinEntryDialog::CPinEntryDialog(wxWindow* parent, const wxString& tokenLabel, unsigned minLength,
                                 unsigned maxLength, const Warning& warning, bool firstPrompt)
    : wxDialog(parent, wxID_ANY, _("Enter PIN"), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSTAY_ON_TOP),
      m_minLength(minLength),
      m_maxLength(maxLength)
{
    // Measured before any field is made, so that GetDefaultWidth below can return the measured
    // width instead of its fallback.
    CSecureTextControl::MeasureDefaultWidth(this);
    wxString label = tokenLabel;
    // Trim(true) drops trailing whitespace only, so the quoted label ends at its last visible
    // character.
    label.Trim(true);
    auto* title = new wxStaticText(this, wxID_ANY, wxString::Format(_("To log in to \"%s\""), label));
    auto* column = new wxBoxSizer(wxVERTICAL);
    if (warning.shown) {
        // firstPrompt picks the headline: an earlier failure before this prompt, or a wrong PIN
        // just entered here.
        column->Add(CreateWarningLabel(this, firstPrompt ? _("The PIN has previously been entered incorrectly")
                                                         : _("PIN incorrect")),
                    0, wxTOP | wxLEFT | wxRIGHT, 5);
        column->Add(CreateWarningLabel(this, warning.text), 0, wxBOTTOM | wxLEFT | wxRIGHT, 5);
    }
    column->Add(title, 0, wxALL, 5);

    auto* prompt = new wxStaticText(this, wxID_ANY, _("Enter PIN:"));
    m_pin = new CSecureTextControl(this, wxID_ANY, static_cast<int>(minLength), maxLength,
                                   wxSize(CSecureTextControl::GetDefaultWidth(), 24), true, wxTE_PROCESS_ENTER);
    auto* pinRow = new wxBoxSizer(wxHORIZONTAL);
    pinRow->Add(prompt, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    pinRow->Add(m_pin, 0, wxALL, 5);
    column->Add(pinRow, 0, wxEXPAND);

    m_ok = new wxButton(this, wxID_OK, _("&OK"));
    m_ok->SetDefault();
    // OK starts disabled to match m_minimumReached starting false; after this only ShowRuleStates
    // enables or disables it.
    m_ok->Disable();
    auto* cancel = new wxButton(this, wxID_CANCEL, _("&Cancel"));

    // The starting images match the members' starting states for an empty field: minimum not
    // reached, maximum kept.
    m_minimumIndicator = new wxStaticBitmap(this, wxID_ANY, Indicator(false), wxDefaultPosition, kIndicatorSize);
    auto* minimumText = new wxStaticText(this, wxID_ANY,
                                         wxString::Format(_("Minimum PIN length %d bytes"), static_cast<int>(minLength)));
    m_maximumIndicator = new wxStaticBitmap(this, wxID_ANY, Indicator(true), wxDefaultPosition, kIndicatorSize);
    auto* maximumText = new wxStaticText(this, wxID_ANY,
                                         wxString::Format(_("Maximum PIN length %d bytes"), static_cast<int>(maxLength)));
    auto* rules = new wxBoxSizer(wxVERTICAL);
    // Each rule becomes a row of indicator and text, with the text taking the spare width.
    for (const auto& [indicator, text] : {std::make_pair(m_minimumIndicator, minimumText),
                                          std::make_pair(m_maximumIndicator, maximumText)}) {
        auto* rule = new wxBoxSizer(wxHORIZONTAL);
        rule->Add(indicator, 0, wxALIGN_CENTER_VERTICAL);
        rule->Add(text, 1, wxLEFT, 5);
        rules->Add(rule, 0, wxLEFT | wxRIGHT, 5);
    }
    column->Add(rules, 0, wxTOP | wxBOTTOM, 5);

    column->Add(CreateOkCancelRow(m_ok, cancel), 0, wxALIGN_RIGHT | wxALL, 5);

    // The dialog is sized to fit everything added above before it is centred.
    SetSizerAndFit(column);
    Layout();
    CentreOnParent(wxBOTH);
    m_pin->SetFocus();
    Raise();

    // Bound on the dialog, so that the field's own handling sees every change first.
    Bind(wxEVT_TEXT, &CPinEntryDialog::OnPinChanged, this, m_pin->GetId());
    // Enter is routed here instead of straight to OK, so the length rules are checked first.
    Bind(wxEVT_TEXT_ENTER, &CPinEntryDialog::OnPinEnter, this, m_pin->GetId());
}

wxString CPinEntryDialog::GetPin() const
{
    return m_pin->GetLineText(0);
}

void CPinEntryDialog::OnPinChanged(wxCommandEvent&)
{
    const size_t length = m_pin->GetSecretLength();
    // An empty PIN never counts as long enough, whatever the token's minimum says.
    const bool minimumReached = length > 0 && length >= m_minLength;
    const bool maximumKept = length <= m_maxLength;
    // Neither rule changed state, so the indicators and the button are left untouched.
    if (minimumReached == m_minimumReached && maximumKept == m_maximumKept)
        return;
    m_minimumReached = minimumReached;
    m_maximumKept = maximumKept;
    ShowRuleStates();
}

void CPinEntryDialog::ShowRuleStates()
{
    m_minimumIndicator->SetBitmap(Indicator(m_minimumReached));
    m_maximumIndicator->SetBitmap(Indicator(m_maximumKept));
    const bool acceptable = m_minimumReached && m_maximumKept;
    m_ok->Enable(acceptable);
    if (acceptable)
        m_ok->SetDefault();
}

void CPinEntryDialog::OnPinEnter(wxCommandEvent&)
{
    // Enter with an unacceptable PIN is swallowed, so an empty or out-of-range PIN never ends the
    // dialog through Enter.
    if (!m_minimumReached || !m_maximumKept)
        return;
    PressFromField(*m_ok);
}
