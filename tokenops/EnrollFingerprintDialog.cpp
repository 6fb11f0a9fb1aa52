/*
 * Drives the biometric enrolment dialog for one slot. It has a PUK field checked against the
 * token's length limits, an Enrol button that logs in as security officer with that PUK and calls
 * C_InitPIN with no code, and a Verify button that logs the user in with no code. Each token call
 * goes through CallToken, which opens its own session off the GUI thread behind a busy box. Each
 * success goes through AfterSuccess, which rereads the slot and decides which buttons stay
 * enabled. A wrong PUK ends the dialog with ID_ENROL_AGAIN, so the caller can tell it apart from a
 * close.
 */
#include "tokenops/EnrollFingerprintDialog.h"

#include <algorithm>
#include <memory>

#include <openssl/crypto.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/CryptokiLibrary.h"
#include "core/Settings.h"
#include "core/TokenMonitor.h"
#include "core/TokenSession.h"
#include "core/Utf8Secret.h"
#include "resources/IconResources.h"
#include "shell/BusyBox.h"
#include "shell/DialogHelpers.h"
#include "shell/MessageHelpers.h"
#include "shell/SecretText.h"
#include "shell/SecureTextControl.h"
#include "shell/Trevalo.h"
#include "shell/SlotRefresh.h"

namespace {

wxBitmap StatusIcon(bool good)
{
    return LoadIconResource(good ? "check" : "cross", wxSize(16, 16));
}

size_t Utf8Length(const wxString& text)
{
    // Measures the length in UTF-8 bytes, the unit of the token's limits, and cleanses the
    // converted copy before it is freed.
    const wxScopedCharBuffer bytes = text.utf8_str();
    const size_t length = bytes.length();
    OPENSSL_cleanse(const_cast<char*>(bytes.data()), length);
    return length;
}

}  // namespace

wxBEGIN_EVENT_TABLE(CEnrollFingerprintDialog, wxDialog)
    EVT_BUTTON(ID_ENROL_ENROLL, CEnrollFingerprintDialog::OnEnroll)
    EVT_BUTTON(ID_ENROL_VERIFY, CEnrollFingerprintDialog::OnVerify)
    EVT_TEXT(wxID_ANY, CEnrollFingerprintDialog::OnPukChanged)
    EVT_TEXT_ENTER(wxID_ANY, CEnrollFingerprintDialog::OnPukEnter)
wxEND_EVENT_TABLE()

bool CheckPukLength(CSecureTextControl* field, wxString& lastAccepted, unsigned minimum, unsigned maximum)
{
    wxString text = field->GetValue();
    // A maximum of 0 means no upper limit. Example: with a maximum of 15, a paste that makes 16
    // bytes puts back the last accepted text and moves the caret to its end.
    if (maximum != 0 && Utf8Length(text) > maximum) {
        field->SetValue(lastAccepted);
        field->SetInsertionPointEnd();
        WipeText(text);
        text = field->GetValue();
    }
    // What counts is what the field holds now, so a refused paste never enables anything.
    const bool longEnough = Utf8Length(text) >= minimum;
    // The old accepted text is wiped before the swap, and the swap makes the field's current text
    // the new accepted one without another copy.
    WipeText(lastAccepted);
    lastAccepted.swap(text);
    return longEnough;
}

CEnrollFingerprintDialog::CEnrollFingerprintDialog(wxWindow* parent, CTrevalo* application,
                                                   const wxString& tokenLabel, const wxString& puk, CK_SLOT_ID slot,
                                                   bool pukCountLow, bool pukFinalTry, bool userPinNotInitialised,
                                                   bool pukGiven, bool firstAttempt)
    : wxDialog(parent, wxID_ANY, _("Enrol Biometric(s)"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      m_application(application), m_slot(slot), m_pukLongEnough(pukGiven), m_lastAccepted(puk)
{
    // The PUK's limits and the model stay as long as the token is in: the monitor's record has them.
    const std::optional<CTokenState> state = m_application->GetTokenMonitor()->GetTokenInfo(m_slot);
    // Model family 19 caps the PUK at 15 bytes, unless the token's own record gives a maximum.
    if (state && state->modelFamily19)
        m_maxPukLength = 15;
    // The lengths the token's own PUK record gives are the ones it accepts: a PUK it took when it
    // was initialised must fit here too, or its fingers could never be enrolled.
    if (state && state->puk && state->puk->maxLength > 0) {
        // A negative minimum in the record is raised to 0.
        m_minPukLength = static_cast<unsigned>(std::max(state->puk->minLength, 0));
        m_maxPukLength = static_cast<unsigned>(state->puk->maxLength);
    }
    CreateControls(tokenLabel, pukCountLow, pukFinalTry, userPinNotInitialised, firstAttempt);
    // The default button, which Return presses, whenever it is enabled.
    m_enroll->Enable(pukGiven);
    m_enroll->SetDefault();
    // Verify is offered only when the user PIN is initialised.
    m_verify->Enable(!userPinNotInitialised);
    m_puk->SetValue(puk);
    // A PUK that was handed in is shown but cannot be edited, on the dialog's background colour,
    // and m_pukLongEnough already counts it as long enough.
    if (pukGiven) {
        m_puk->Enable(false);
        m_puk->SetBackgroundColour(GetBackgroundColour());
    }
    // The keys start where the user works, never in the label above, which is only read.
    (pukGiven ? static_cast<wxWindow*>(m_enroll) : m_puk)->SetFocus();
    Fit();
    Centre();
}

CEnrollFingerprintDialog::~CEnrollFingerprintDialog()
{
    WipeText(m_lastAccepted);
}

void CEnrollFingerprintDialog::CreateControls(const wxString& tokenLabel, bool pukCountLow, bool pukFinalTry,
                                              bool userPinNotInitialised, bool firstAttempt)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    // On the first attempt the text speaks of an earlier wrong entry, on later ones of this entry;
    // the second line warns of one attempt left or of a lock.
    if (pukCountLow) {
        column->Add(CreateWarningLabel(this, firstAttempt ? _("The PUK has previously been entered incorrectly")
                                                          : _("PUK incorrect")),
                    0, wxLEFT | wxRIGHT | wxTOP, 10);
        column->Add(CreateWarningLabel(this, pukFinalTry ? _("WARNING: You have only 1 attempt left!")
                                                         : _("WARNING: Repeated login failures may lock the token!")),
                    0, wxLEFT | wxRIGHT | wxTOP, 10);
    }
    // The warning about replacing old credentials appears only when the user PIN is initialised,
    // the same case that enables Verify.
    if (!userPinNotInitialised) {
        auto* panel = new wxPanel(this);
        panel->SetBackgroundColour(wxColour(255, 255, 0));
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticBitmap(panel, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_OTHER)), 0, wxALL, 5);
        auto* warning = CreateBoldLabel(
            panel, _("WARNING!\n") + _("Enrolling (a) new biometric credential(s) will\nrender the old one(s) unusable!"));
        row->Add(warning, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        panel->SetSizer(row);
        column->Add(panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    }
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Token Label:")), 0, wxALIGN_CENTER_VERTICAL);
    auto* label = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_READONLY | wxBORDER_SIMPLE, wxDefaultValidator, "text");
    label->SetBackgroundColour(GetBackgroundColour());
    ShowWholeValue(*label, tokenLabel);
    grid->Add(label, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Enter PUK:")), 0, wxALIGN_CENTER_VERTICAL);
    GetSettings().GetMaskedTextWidth(this);
    m_puk = new CSecureTextControl(this, wxID_ANY, static_cast<int>(m_minPukLength), m_maxPukLength,
                                   wxSize(CSecureTextControl::GetDefaultWidth(), 24), true, wxTE_PROCESS_ENTER);
    grid->Add(m_puk);
    column->Add(grid, 0, wxALL, 10);

    auto* lengths = new wxFlexGridSizer(2, 5, 5);
    m_minIcon = new wxStaticBitmap(this, wxID_ANY, StatusIcon(m_pukLongEnough), wxDefaultPosition, wxDefaultSize, 0,
                                   "staticBitmap");
    lengths->Add(m_minIcon);
    lengths->Add(new wxStaticText(this, wxID_ANY, wxString::Format(_("Minimum PUK length %d bytes"), m_minPukLength)));
    // The maximum icon always shows the check, because CheckPukLength never keeps a text over the
    // limit.
    m_maxIcon = new wxStaticBitmap(this, wxID_ANY, StatusIcon(true), wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    lengths->Add(m_maxIcon);
    lengths->Add(new wxStaticText(this, wxID_ANY, wxString::Format(_("Maximum PUK length %d bytes"), m_maxPukLength)));
    column->Add(lengths, 0, wxLEFT | wxRIGHT, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_enroll = new wxButton(this, ID_ENROL_ENROLL, _("&Enrol"));
    m_verify = new wxButton(this, ID_ENROL_VERIFY, _("&Verify"));
    m_close = new wxButton(this, wxID_CANCEL, _("&Close"));
    buttons->Add(m_enroll, 0, wxRIGHT, 5);
    buttons->Add(m_verify, 0, wxRIGHT, 5);
    buttons->Add(m_close);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizer(column);
}

void CEnrollFingerprintDialog::ShowLengthIcons()
{
    m_minIcon->SetBitmap(StatusIcon(m_pukLongEnough));
    m_maxIcon->SetBitmap(StatusIcon(true));
    // Enrol depends on the minimum check alone.
    m_enroll->Enable(m_pukLongEnough);
}

void CEnrollFingerprintDialog::OnPukChanged(wxCommandEvent& event)
{
    // The read-only label's text events reach this handler too, and m_puk and m_enroll stay null
    // until they are created; only events from the PUK field are handled.
    if (!m_puk || event.GetEventObject() != m_puk || !m_enroll)
        return;
    const bool longEnough = CheckPukLength(m_puk, m_lastAccepted, m_minPukLength, m_maxPukLength);
    // The icons and Enrol change only when the answer flips.
    if (longEnough == m_pukLongEnough)
        return;
    m_pukLongEnough = longEnough;
    ShowLengthIcons();
}

void CEnrollFingerprintDialog::OnPukEnter(wxCommandEvent&)
{
    PressFromField(*m_enroll);
}

void CEnrollFingerprintDialog::OnEnroll(wxCommandEvent&)
{
    wxString typed = m_puk->GetValue();
    // Shared with the thread, which a cut-short wait leaves behind: wiped when the last holder goes.
    auto puk = std::make_shared<const CUtf8Secret>(typed);
    // The wx copy is wiped once the secret holds the UTF-8 bytes.
    WipeText(typed);
    const std::optional<TokenCall> call =
        CallToken(_("Enrolling biometric(s)..."), ModuleCallKind::RunsToItsEnd, [puk](CK_SESSION_HANDLE session) {
            CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
            const CK_RV login = functions->C_Login(session, CKU_SO, puk->Data(), puk->Length());
            if (login != CKR_OK)
                return TokenCall {TokenCall::Login, login};
            // C_InitPIN is called with no code under the security officer's login; the logout
            // follows whatever it returns, and the logout's own result is dropped.
            const CK_RV rv = functions->C_InitPIN(session, nullptr, 0);
            functions->C_Logout(session);
            return TokenCall {TokenCall::Done, rv};
        });
    // With no result, the dialog returns without changing its state.
    if (!call)
        return;
    // Only a wrong PUK at login ends with ID_ENROL_AGAIN.
    if (call->step == TokenCall::Login && call->rv == CKR_PIN_INCORRECT) {
        EndModal(ID_ENROL_AGAIN);
        return;
    }
    if (call->rv != CKR_OK) {
        // A cancel during C_InitPIN closes quietly; a cancel at login or while opening the session
        // is still shown.
        if (call->step != TokenCall::Done || call->rv != CKR_FUNCTION_CANCELED)
            ShowTokenError(this, call->rv);
        EndModal(wxID_CANCEL);
        return;
    }
    ShowInformation(this, _("Biometric enrolment successful!"));
    AfterSuccess();
    // The PUK has done its work: it enrols nothing more from this dialog, and Close leaves the
    // fingers as they were enrolled.
    if (GetSettings().ReadSettingBool("kestrova.biometry.lockpukafterenrol", true)) {
        DisableKeepingTheKeys(*m_enroll, NextForKeys());
        DisableKeepingTheKeys(*m_puk, NextForKeys());
    }
}

void CEnrollFingerprintDialog::OnVerify(wxCommandEvent&)
{
    const std::optional<TokenCall> call =
        CallToken(_("Verifying biometric(s)..."), ModuleCallKind::EndsOnlyWithTheProgram, [](CK_SESSION_HANDLE session) {
            CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
            // The login passes no code, and only a successful login is logged out.
            const CK_RV rv = functions->C_Login(session, CKU_USER, nullptr, 0);
            if (rv == CKR_OK)
                functions->C_Logout(session);
            return TokenCall {TokenCall::Done, rv};
        });
    if (!call)
        return;
    // Only a session that would not open ends the dialog; every other failure leaves it open for
    // another try.
    if (call->step == TokenCall::Open) {
        ShowTokenError(this, call->rv);
        EndModal(wxID_CANCEL);
        return;
    }
    if (call->rv == CKR_FUNCTION_CANCELED)
        return;
    if (call->rv == CKR_PIN_INCORRECT) {
        ::ShowError(this, _("Verification failed!"));
        return;
    }
    if (call->rv != CKR_OK) {
        ShowTokenError(this, call->rv);
        return;
    }
    ShowInformation(this, _("Verification successful!"));
    AfterSuccess();
}

std::optional<CEnrollFingerprintDialog::TokenCall> CEnrollFingerprintDialog::CallToken(
    const wxString& text, ModuleCallKind kind, std::function<TokenCall(CK_SESSION_HANDLE)> call)
{
    // The slot is copied so that the worker's closure needs nothing from the dialog.
    const CK_SLOT_ID slot = m_slot;
    // The token's sensor waits for a finger, the store for another program: the window answers meanwhile.
    const CBusyBox busy(this, text, kind);
    return CallOffGuiThread<TokenCall>(
        [slot, call = std::move(call)] {
            // The session is opened and closed on the worker thread; an open failure comes back as
            // step Open with the open result.
            const CTokenSession session(GetCryptokiLibrary()->GetFunctionList(), slot, CKF_RW_SESSION | CKF_SERIAL_SESSION);
            return session.IsOpen() ? call(session.GetHandle()) : TokenCall {TokenCall::Open, session.GetOpenResult()};
        },
        kind);
}

void CEnrollFingerprintDialog::AfterSuccess()
{
    const SlotRefresh refresh =
        RefreshSlotBehindBusyBox(this, _("Reading the token..."), *m_application->GetTokenMonitor(), m_slot);
    // When the reread was cut short, the buttons are left as they are.
    if (refresh.cutShort)
        return;
    m_verify->Enable(true);
    // Enrol is disabled once the reread record shows an enrolled fingerprint, with the keys moving
    // to the next button.
    if (refresh.record && refresh.record->fingerprintEnrolled)
        DisableKeepingTheKeys(*m_enroll, NextForKeys());
}

wxWindow& CEnrollFingerprintDialog::NextForKeys() const
{
    // Gives Verify when it is enabled, else Close, for the keys of a control that is being
    // disabled.
    return m_verify->IsEnabled() ? static_cast<wxWindow&>(*m_verify) : *m_close;
}
