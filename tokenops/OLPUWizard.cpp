/*
 * Drives the off-line PIN unlock as a wizard. The constructor builds the seven pages and registers
 * them with the wizard handler. Run picks the first page from the token's credential state. The
 * handler calls NextPage on each Next or Back, and NextPage decides the following page and does
 * the token work between pages. Each token call runs on another thread behind a busy box, so that
 * thread gets the slot, challenge buffer, codes, outcome and PIN info by value or through a
 * shared_ptr, never through this object. An empty optional back from a busy-box call makes the
 * current step return false or -1, which ends the wizard.
 */
#include "tokenops/OLPUWizard.h"

#include <iterator>
#include <memory>

#include <wx/intl.h>

#include "core/ByteBuffer.h"
#include "core/CryptokiLibrary.h"
#include "core/PinInfo.h"
#include "core/TokenAttribute.h"
#include "core/TokenMonitor.h"
#include "core/TokenObjectReading.h"
#include "core/TokenSession.h"
#include "core/TokenState.h"
#include "core/Utf8Secret.h"
#include "core/VendorDefs.h"
#include "shell/BusyBox.h"
#include "shell/EventLoopWait.h"
#include "shell/MessageHelpers.h"
#include "shell/SecretText.h"
#include "shell/WizardHandler.h"
#include "tokenops/OLPUWzdPage1a.h"
#include "tokenops/OLPUWzdPage1b.h"
#include "tokenops/OLPUWzdPage2.h"
#include "tokenops/OLPUWzdPage3.h"
#include "tokenops/OLPUWzdPage4.h"
#include "tokenops/OLPUWzdPage5a.h"
#include "tokenops/OLPUWzdPage5b.h"
#include "shell/SlotRefresh.h"

namespace {

// Upper bound handed to ReadBytesAttribute for the challenge's length.
constexpr CK_ULONG kMaxChallengeSize = 256;
// Both sessions here are read-write serial sessions, since the response is written into the
// credential.
constexpr CK_FLAGS kReadWrite = CKF_SERIAL_SESSION | CKF_RW_SESSION;

// The challenge attribute of each algorithm, in the order of the algorithm list.
const CK_ATTRIBUTE_TYPE kChallengeAttributes[] = {CKA_KV_CHALLENGE_CR, CKA_KV_CHALLENGE_WCR};

// The search template for the off-line credential: a vendor PIN object of the off-line credential
// kind. The first match found is the one used.
std::vector<CTokenAttribute> CredentialSearch()
{
    return {CTokenAttribute(CKA_CLASS, CKO_KV_PIN), CTokenAttribute(CKA_KV_PIN_KIND, KV_PIN_KIND_OFFLINE_CREDENTIAL)};
}

// Creates a page and its frame together, so every page handed to the wizard handler already has
// its frame. The arguments are forwarded to the page's constructor.
template <typename Page, typename... Arguments>
Page* BuildPage(Arguments&&... arguments)
{
    auto* page = new Page(std::forward<Arguments>(arguments)...);
    page->CreatePageFrame();
    return page;
}

// How far a response got with the token.
enum class Outcome { ResponseRefused, PinRefused, PinSet };

// The helpdesk's response and the new PIN as the token takes them, for the thread that hands them
// over; wiped when the last holder goes.
struct UnlockCodes {
    // The response text is converted to UTF-8 inside a secret buffer and decoded from hex into
    // response. The new PIN is kept as UTF-8 in pin.
    UnlockCodes(const wxString& responseText, const wxString& newPin) : pin(newPin)
    {
        const CUtf8Secret hex(responseText);
        response = CByteBuffer::FromHex(hex.Bytes());
    }
    // The decoded response bytes are wiped before their memory goes.
    ~UnlockCodes() { WipeBytes(response); }
    // Not copyable, so the secrets exist once and are shared only through the shared_ptr that
    // VerifyUnlockResponse makes.
    UnlockCodes(const UnlockCodes&) = delete;
    UnlockCodes& operator=(const UnlockCodes&) = delete;

    CByteBuffer response;
    const CUtf8Secret pin;
};

// Hands the response to the token's credential and, when the token takes it, the new PIN; how far
// it got goes to outcome.
CK_RV HandOverResponse(CK_SLOT_ID slot, const UnlockCodes& codes, Outcome& outcome)
{
    // outcome is written only once the response attribute was accepted. On any earlier failure it
    // keeps the caller's value, which VerifyUnlockResponse sets to ResponseRefused.
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CTokenSession session(functions, slot, kReadWrite);
    CK_OBJECT_HANDLE credential = CK_INVALID_HANDLE;
    if (!session.IsOpen() || !FindFirstObject(functions, session.GetHandle(), CredentialSearch(), credential))
        return CKR_GENERAL_ERROR;
    CK_ATTRIBUTE attribute = {CKA_KV_RESPONSE, const_cast<unsigned char*>(codes.response.Data()),
                              codes.response.GetSize()};
    // A refusal of the response attribute returns here, so the new PIN is never sent after a
    // refused response.
    CK_RV rv = functions->C_SetAttributeValue(session.GetHandle(), credential, &attribute, 1);
    if (rv != CKR_OK)
        return rv;
    // Only the C_InitPIN result tells PinSet from PinRefused. C_Logout follows whatever that
    // result was, its own result is not used, and rv stays the C_InitPIN result.
    rv = functions->C_InitPIN(session.GetHandle(), codes.pin.Data(), codes.pin.Length());
    outcome = rv == CKR_OK ? Outcome::PinSet : Outcome::PinRefused;
    functions->C_Logout(session.GetHandle());
    return rv;
}

// Reads the challenge of the credential's attribute; whether there was one.
bool ReadChallenge(CK_SLOT_ID slot, CK_ATTRIBUTE_TYPE type, CByteBuffer& challenge)
{
    // Each step must succeed in turn: open the session, find the credential, then read at most
    // kMaxChallengeSize bytes of the attribute. An empty challenge also counts as none.
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CTokenSession session(functions, slot, kReadWrite);
    CK_OBJECT_HANDLE credential = CK_INVALID_HANDLE;
    return session.IsOpen() && FindFirstObject(functions, session.GetHandle(), CredentialSearch(), credential) &&
           ReadBytesAttribute(functions, session.GetHandle(), credential, type, challenge, kMaxChallengeSize) &&
           !challenge.IsEmpty();
}

}  // namespace

// A blank follows each character at index 3, 7, 11 and so on, so a text whose length is a multiple
// of four also ends with a blank: "0123456789ABCDEF" gives "0123 4567 89AB CDEF ".
wxString GroupInFours(const wxString& text)
{
    wxString grouped;
    for (size_t i = 0; i < text.length(); ++i) {
        grouped += text[i];
        if (i % 4 == 3)
            grouped += ' ';
    }
    return grouped;
}

COLPUWizard::COLPUWizard(wxWindow* parent, CTokenMonitor* monitor, CK_SLOT_ID slot)
    : m_parent(parent), m_monitor(monitor), m_slot(slot)
{
    // The PIN length limits come from the token record. With no record both are 0, which the
    // response page treats as no upper limit and a minimum of one byte.
    const std::optional<CTokenState> record = m_monitor->GetTokenInfo(m_slot);
    wxArrayString algorithms;
    // These names must stay in the order of kChallengeAttributes, because the combo box's index
    // picks the challenge attribute.
    algorithms.Add(_("3DES ECB Challenge/Response"));
    algorithms.Add(_("3DES ECB Witness/Challenge/Response"));
    m_welcome = BuildPage<COLPUWzdPage1a>(parent);
    m_notPossible = BuildPage<COLPUWzdPage1b>(parent);
    m_algorithm = BuildPage<COLPUWzdPage2>(parent, algorithms);
    m_challenge = BuildPage<COLPUWzdPage3>(parent);
    m_response = BuildPage<COLPUWzdPage4>(parent, kResponseLength, record ? record->minPinLength : 0,
                                          record ? record->maxPinLength : 0);
    m_success = BuildPage<COLPUWzdPage5a>(parent);
    m_failure = BuildPage<COLPUWzdPage5b>(parent);

    m_handler = std::make_unique<CWizardHandler>(*this, wxDefaultSize);
    const std::pair<PageId, CWizardDialog*> pages[] = {
        {PAGE_WELCOME, m_welcome},    {PAGE_NOT_POSSIBLE, m_notPossible}, {PAGE_ALGORITHM, m_algorithm},
        {PAGE_CHALLENGE, m_challenge}, {PAGE_RESPONSE, m_response},       {PAGE_SUCCESS, m_success},
        {PAGE_FAILURE, m_failure},
    };
    for (const auto& [id, page] : pages)
        m_handler->AddWizardPage(id, page, nullptr);
}

COLPUWizard::~COLPUWizard()
{
    // The handler is released first, while the pages it was given still exist. The pages are then
    // destroyed as wx windows through Destroy.
    m_handler.reset();
    for (CWizardDialog* page : std::initializer_list<CWizardDialog*>{m_welcome, m_notPossible, m_algorithm,
                                                                      m_challenge, m_response, m_success, m_failure})
        page->Destroy();
}

void COLPUWizard::Run()
{
    // The welcome path needs a record with a credential PIN that is neither locked nor in
    // transport state. Anything else, an empty slot included, starts on the not-possible page.
    const std::optional<CTokenState> record = m_monitor->GetTokenInfo(m_slot);
    const bool usable = record && record->credentialPin && !record->credentialPin->locked &&
                        !record->credentialPin->transport;
    m_handler->RunWizard(usable ? PAGE_WELCOME : PAGE_NOT_POSSIBLE);
}

// A result of -1 ends the wizard. The welcome page has no Back button, so it always leads to step
// 1. The not-possible, success and failure pages fall to default and end the wizard.
int COLPUWizard::NextPage(int currentPageId, bool forward, void*)
{
    switch (currentPageId) {
    case PAGE_WELCOME:
        return PAGE_ALGORITHM;
    case PAGE_ALGORITHM:
        if (!forward)
            return PAGE_WELCOME;
        // The challenge is read when leaving step 1 forward, so step 2 is filled before it shows.
        return ReadUnlockChallenge() ? PAGE_CHALLENGE : -1;
    case PAGE_CHALLENGE:
        return forward ? PAGE_RESPONSE : PAGE_ALGORITHM;
    case PAGE_RESPONSE:
        // Going back from step 3 reads the challenge again rather than reusing the one shown
        // before.
        if (!forward)
            return ReadUnlockChallenge() ? PAGE_CHALLENGE : -1;
        // Going forward from step 3 hands the response over, and its result is the next page id.
        return VerifyUnlockResponse();
    default:
        return -1;
    }
}

bool COLPUWizard::ReadUnlockChallenge()
{
    // An empty slot's record holds placeholder texts, not a serial number to read out.
    const std::optional<CTokenState> record = m_monitor->GetTokenInfo(m_slot);
    // A missing record or an empty slot still leads to step 2, which then says the token is gone
    // and keeps Next off.
    if (!record || record->state == TOKEN_STATE_ABSENT) {
        m_challenge->SetTokenGone();
        return true;
    }
    const int algorithm = m_algorithm->GetSelectedAlgorithm();
    // Shared with the thread, which a cut-short wait leaves behind.
    auto challenge = std::make_shared<CByteBuffer>();
    // rv starts as an error, so an algorithm index outside kChallengeAttributes shows the
    // challenge as unreadable without calling the token.
    std::optional<CK_RV> rv = CKR_GENERAL_ERROR;
    if (algorithm >= 0 && algorithm < static_cast<int>(std::size(kChallengeAttributes))) {
        const CK_SLOT_ID slot = m_slot;
        const CK_ATTRIBUTE_TYPE type = kChallengeAttributes[algorithm];
        rv = CallModuleBehindBusyBox(m_parent, _("Reading the challenge..."), ModuleCallKind::MayBeGivenUp, [slot, type, challenge] {
            return ReadChallenge(slot, type, *challenge) ? CKR_OK : CKR_GENERAL_ERROR;
        });
    }
    if (!rv)
        return false;
    // An 8-byte challenge gives 16 hex digits, shown as four groups of four.
    if (*rv == CKR_OK)
        m_challenge->SetChallenge(GroupInFours(wxString::FromAscii(CByteBuffer::ToHex(*challenge).AsText())));
    else
        m_challenge->SetChallengeUnreadable();
    // The serial number comes from the record read at the start of this method, not from the
    // token.
    m_challenge->SetSerialNumber(GroupInFours(record->serialText));
    return true;
}

int COLPUWizard::VerifyUnlockResponse()
{
    // The texts are copied into UnlockCodes, then these local copies are wiped.
    wxString response = m_response->GetResponse();
    wxString newPin = m_response->GetNewPin();
    // Shared with the thread, which a cut-short wait leaves behind.
    auto codes = std::make_shared<const UnlockCodes>(response, newPin);
    WipeText(response);
    WipeText(newPin);
    // Starts as ResponseRefused, so any failure before the token accepts the response counts as a
    // refused response.
    auto outcome = std::make_shared<Outcome>(Outcome::ResponseRefused);
    const CK_SLOT_ID slot = m_slot;
    const std::optional<CK_RV> rv =
        CallBehindBusyBox<CK_RV>(m_parent, _("Checking the response..."), ModuleCallKind::RunsToItsEnd, [slot, codes, outcome] {
            return HandOverResponse(slot, *codes, *outcome);
        });
    // An empty optional means the wait ended without a result, and the wizard ends.
    if (!rv)
        return -1;
    // Tells the failure page whether the token refused the new PIN rather than the response.
    m_failure->SetPinRefused(*outcome == Outcome::PinRefused);
    if (*outcome == Outcome::ResponseRefused) {
        // Only a PIN-incorrect or PIN-locked code is reported as a wrong response. Other errors go
        // to the failure page without a message.
        if (*rv == CKR_PIN_INCORRECT || *rv == CKR_PIN_LOCKED)
            ShowError(nullptr, _("Response incorrect"));
        return ShowFailure();
    }
    // The slot is read afresh only after the token took the response. If that wait is cut short,
    // the wizard ends.
    if (RefreshSlotBehindBusyBox(m_parent, _("Reading the token..."), *m_monitor, m_slot).cutShort)
        return -1;
    if (*outcome == Outcome::PinRefused) {
        ShowTokenError(nullptr, *rv);
        return ShowFailure();
    }
    return PAGE_SUCCESS;
}

// The credential's state is read from the token after the failed attempt, so the tries left are
// the token's count at that point.
int COLPUWizard::ShowFailure()
{
    // Shared with the thread, which a cut-short wait leaves behind.
    auto credential = std::make_shared<CPinInfo>();
    const CK_SLOT_ID slot = m_slot;
    const std::optional<CK_RV> rv =
        CallModuleBehindBusyBox(m_parent, _("Reading the token..."), ModuleCallKind::MayBeGivenUp, [slot, credential] {
            return credential->ReadFromToken(slot, KV_PIN_KIND_OFFLINE_CREDENTIAL) ? CKR_OK : CKR_GENERAL_ERROR;
        });
    if (!rv)
        return -1;
    if (*rv != CKR_OK) {
        ShowError(nullptr, _("Challenge response authentication failed\nFailed to retrieve the status of the "
                             "challenge/response credential"));
        return -1;
    }
    m_failure->SetTriesRemaining(static_cast<CK_ULONG>(credential->triesLeft));
    return PAGE_FAILURE;
}
