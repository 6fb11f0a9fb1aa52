/*
 * Step 3 takes the helpdesk's response in hex and the new PIN twice. Every text change on the page
 * goes through OnTextChanged. It checks both PIN fields against the length and character rules,
 * compares them, checks the response, updates the indicators, and turns Next on only when all
 * pass. The PIN fields stay disabled until the response is complete. The last accepted text of
 * each field is remembered so that an entry breaking a rule can be put back. The remembered PINs
 * are wiped as they are replaced and when the page goes.
 */
#include "tokenops/OLPUWzdPage4.h"

#include <algorithm>
#include <cctype>

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "core/ByteBuffer.h"
#include "core/Settings.h"
#include "resources/IconResources.h"
#include "shell/SecretText.h"
#include "shell/SecureTextControl.h"
#include "tokenops/OLPUWzdContent.h"

namespace {

bool LimitToAscii()
{
    // The setting is read anew on each call and defaults to true when unset.
    return GetSettings().ReadSettingBool("kestrova.pin.limittoascii", true);
}

size_t Utf8Length(const wxString& text)
{
    // Lengths are counted in UTF-8 bytes, so "é" counts as 2.
    return text.utf8_str().length();
}

bool HasNonAscii(const wxString& text)
{
    return std::any_of(text.begin(), text.end(), [](wxUniChar c) { return c.GetValue() > 127; });
}

void PutBack(CSecureTextControl* field, const wxString& remembered)
{
    // SetValue sends a text event of its own here, which m_checking keeps from being checked
    // again.
    field->SetValue(remembered);
    field->SetInsertionPointEnd();
}

void Remember(wxString& remembered, const wxString& text)
{
    // The old remembered text is wiped before it is replaced.
    WipeText(remembered);
    remembered = text;
}

}  // namespace

COLPUWzdPage4::COLPUWzdPage4(wxWindow* parent, CK_ULONG responseLength, CK_ULONG minPinLength, CK_ULONG maxPinLength)
    : CWizardDialog(this, parent, _("Step 3: Enter the response and set a new PIN"), LoadUnlockWizardBitmap(),
                    _("&Next >")),
      m_responseLength(responseLength),
      m_minPinLength(minPinLength),
      m_maxPinLength(maxPinLength),
      m_limitToAscii(LimitToAscii())
{
    Bind(wxEVT_TEXT, &COLPUWzdPage4::OnTextChanged, this);
}

COLPUWzdPage4::~COLPUWzdPage4()
{
    // The remembered PIN texts are wiped when the page goes.
    WipeText(m_rememberedNewPin);
    WipeText(m_rememberedConfirmPin);
}

wxSizer* COLPUWzdPage4::IndicatorRow(wxWindow* panel, wxStaticBitmap*& indicator, const char* picture,
                                     const wxString& text)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The indicator starts with the given picture, and ShowIndicator swaps it once the user types.
    indicator = new wxStaticBitmap(panel, wxID_ANY, LoadIconResource(picture, wxSize(16, 16)));
    row->Add(indicator, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(new wxStaticText(panel, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
    return row;
}

void COLPUWzdPage4::CreateControls(wxPanel* panel)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddHeading(panel, column, _("Step 3: Enter the response and set a new PIN"));
    AddParagraph(panel, column,
                 _("Please enter the response specified to you by your helpdesk. Then pick a new PIN and enter it "
                   "into the appropriate boxes."));
    AddHelpdeskLine(panel, column, _("You can contact your helpdesk at %s."), false);
    AddParagraph(panel, column, _("Response:"));
    m_response = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                "text");
    m_response->SetFont(wxFont(12, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    column->Add(m_response, 0, wxEXPAND | wxALL, 5);
    column->Add(IndicatorRow(panel, m_responseIndicator, "cross",
                             wxString::Format(_("Response is %d bytes long"), static_cast<int>(m_responseLength))),
                0, wxEXPAND | wxALL, 5);
    column->Add(new wxStaticLine(panel, wxID_ANY), 0, wxEXPAND | wxALL, 20);

    const wxSize fieldSize(CSecureTextControl::GetDefaultWidth(), 24);
    const int minimum = static_cast<int>(m_minPinLength);
    const unsigned maximum = static_cast<unsigned>(m_maxPinLength);
    AddParagraph(panel, column, _("Enter new PIN:"));
    m_newPin = new CSecureTextControl(panel, wxID_ANY, minimum, maximum, fieldSize, !m_limitToAscii, 0);
    column->Add(m_newPin, 0, wxALL, 5);
    AddParagraph(panel, column, _("Confirm new PIN:"));
    m_confirmPin = new CSecureTextControl(panel, wxID_ANY, minimum, maximum, fieldSize, !m_limitToAscii, 0);
    column->Add(m_confirmPin, 0, wxALL, 5);
    // Both PIN fields stay disabled until the response is complete, when CheckResponse enables
    // them.
    m_newPin->Disable();
    m_confirmPin->Disable();

    column->Add(IndicatorRow(panel, m_minimumIndicator, "cross",
                             wxString::Format(_("Minimum PIN length %d bytes"), static_cast<int>(m_minPinLength))),
                0, wxEXPAND | wxALL, 5);
    column->Add(IndicatorRow(panel, m_maximumIndicator, "check",
                             wxString::Format(_("Maximum PIN length %d bytes"), static_cast<int>(m_maxPinLength))),
                0, wxEXPAND | wxALL, 5);
    column->Add(IndicatorRow(panel, m_equalityIndicator, "check", _("PIN equal to Confirmed PIN")), 0,
                wxEXPAND | wxALL, 5);
    panel->SetSizer(column);
}

void COLPUWzdPage4::InitPageState()
{
    // Next stays off until OnTextChanged finds the response and both PINs passing.
    EnableForwardButton(false);
}

wxString COLPUWzdPage4::GetResponse() const
{
    return m_response->GetValue();
}

wxString COLPUWzdPage4::GetNewPin() const
{
    return m_newPin->GetValue();
}

// Blanks are skipped, any other non-hex character rejects the response, and exactly twice length
// hex digits are needed. With length 8, "0123 4567 89AB CDEF" passes, while 15 or 17 digits fail.
bool COLPUWzdPage4::IsCompleteResponse(const wxString& response, CK_ULONG length)
{
    size_t digits = 0;
    for (const wxUniChar c : response) {
        if (c == ' ')
            continue;
        if (!c.IsAscii() || !isxdigit(static_cast<unsigned char>(c.GetValue())))
            return false;
        ++digits;
    }
    return digits == 2 * length;
}

bool COLPUWzdPage4::CheckPinField(CSecureTextControl* field, wxString& remembered, CK_ULONG minimum, CK_ULONG maximum)
{
    // m_checking stays set while this runs, so the text events sent by PutBack are ignored. Its
    // earlier value is restored at the end, so a nested call keeps the outer state.
    const bool wasChecking = m_checking;
    m_checking = true;
    wxString text = field->GetValue();
    // A maximum of 0 sets no upper limit. With a maximum of 8, a ninth byte puts the field back to
    // its remembered 8-byte text.
    if (maximum != 0 && Utf8Length(text) > maximum) {
        PutBack(field, remembered);
    } else if (LimitToAscii() && HasNonAscii(text)) {
        wxBell();
        PutBack(field, remembered);
    }
    WipeText(text);
    // What the field keeps after any putting back is what counts.
    text = field->GetValue();
    // At least one byte is always needed, even with a minimum of 0. With a minimum of 4, "123"
    // fails and "1234" passes.
    const bool longEnough = Utf8Length(text) >= std::max<CK_ULONG>(minimum, 1);
    Remember(remembered, text);
    WipeText(text);
    m_checking = wasChecking;
    return longEnough;
}

void COLPUWzdPage4::CheckResponse(bool& complete)
{
    // An incomplete response disables both PIN fields and clears the complete flag, so the next
    // complete text is accepted as it stands.
    complete = IsCompleteResponse(m_response->GetValue(), m_responseLength);
    if (!complete) {
        m_newPin->Disable();
        m_confirmPin->Disable();
        m_responseComplete = false;
        return;
    }
    m_newPin->Enable();
    m_confirmPin->Enable();
    // A complete response is edited only after it has been made incomplete again: a blank or
    // an extra digit typed into it is taken back out.
    if (m_responseComplete && m_response->GetValue() != m_rememberedResponse) {
        const long insertion = m_response->GetInsertionPoint();
        m_response->ChangeValue(m_rememberedResponse);
        m_response->SetInsertionPoint(std::min<long>(insertion, m_response->GetLastPosition()));
    }
    // Later edits are compared against the text kept here.
    m_rememberedResponse = m_response->GetValue();
    m_responseComplete = true;
}

void COLPUWzdPage4::ShowIndicator(wxStaticBitmap* indicator, bool passed)
{
    indicator->SetBitmap(LoadIconResource(passed ? "check" : "cross", wxSize(16, 16)));
}

void COLPUWzdPage4::OnTextChanged(wxCommandEvent& event)
{
    // Skip lets the event go on to other handlers as well.
    event.Skip();
    // Events sent during CheckPinField's own changes are ignored, as are any that arrive before
    // CreateControls has made the fields.
    if (m_checking || !m_response)
        return;
    // If the new PIN falls short, the && skips the confirmation field, which is then neither
    // checked nor remembered this time.
    const bool pinPassed = CheckPinField(m_newPin, m_rememberedNewPin, m_minPinLength, m_maxPinLength) &&
                           CheckPinField(m_confirmPin, m_rememberedConfirmPin, m_minPinLength, m_maxPinLength);
    wxString typed = m_newPin->GetValue();
    wxString confirmed = m_confirmPin->GetValue();
    // Copies of both PINs are compared and then wiped.
    const bool equal = typed == confirmed;
    WipeText(typed);
    WipeText(confirmed);
    bool complete = false;
    CheckResponse(complete);

    ShowIndicator(m_responseIndicator, complete);
    ShowIndicator(m_equalityIndicator, equal);
    // The minimum indicator shows the result of both field checks, not only the new PIN's length.
    ShowIndicator(m_minimumIndicator, pinPassed);
    EnableForwardButton(complete && pinPassed && equal);
}
