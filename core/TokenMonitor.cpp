#include "core/TokenMonitor.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <openssl/evp.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "core/CryptokiLibrary.h"
#include "core/JavaCardLibrary.h"
#include "core/Pkcs11ResultName.h"
#include "core/SessionOpening.h"
#include "core/ThreadEvent.h"
#include "core/TokenChooser.h"
#include "core/TokenObjectReading.h"
#include "core/TokenSession.h"
#include "core/TokenText.h"
#include "core/VendorDefs.h"

namespace {

// The codes after which the module may not serve the monitor any more: it has not, when it
// cannot count its slots either.
bool IsEnding(CK_RV rv)
{
    return rv == CKR_HOST_MEMORY || rv == CKR_GENERAL_ERROR || rv == CKR_CRYPTOKI_NOT_INITIALIZED;
}

// Only a token whose user PIN is locked may be offered a recycle. Asking its card is an exchange
// with it, which every other token's read is spared.
void ReadRecycleCounter(CTokenState& record, CK_SLOT_ID slot)
{
    if (record.userPinLocked)
        record.recycleCounter = QueryRecycleCounter(record, slot);
}

CByteBuffer Sha1(const CByteBuffer& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.Data(), bytes.GetSize(), digest, &length, EVP_sha1(), nullptr))
        return {};
    return CByteBuffer(digest, length);
}

}  // namespace

CTokenMonitor::CTokenMonitor(wxEvtHandler* owner, wxMutex* applicationMutex, wxCondition* applicationCondition)
    : wxThread(wxTHREAD_JOINABLE),
      m_owner(owner),
      m_applicationMutex(applicationMutex),
      m_applicationCondition(applicationCondition)
{
}

CTokenMonitor::~CTokenMonitor() = default;

CK_FUNCTION_LIST_PTR CTokenMonitor::Functions() const
{
    return GetCryptokiLibrary()->GetFunctionList();
}

bool CTokenMonitor::StopRequested() const
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    return m_stopRequested || IsCryptokiStopping();
}

void CTokenMonitor::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
}

wxThread::ExitCode CTokenMonitor::Entry()
{
    // A monitor run after the module was stopped (or never loaded) has nothing to call.
    if (!Functions()) {
        if (!StopRequested())
            ReportEnd(CKR_CRYPTOKI_NOT_INITIALIZED);
    } else if (!StopRequested()) {
        EnumerateSlots();
        MonitorLoop();
        StopLooks();
    }
    SignalEnd();
    return nullptr;
}

void CTokenMonitor::ReportEnd(CK_RV rv)
{
    m_failure = rv;
    wxLogWarning("Token monitoring ended: the token module failed (%s).", Pkcs11ResultName(rv));
    CThreadEvent::Post(m_owner, ID_EVT_MONITOR_ENDED);
}

// One call that fails tells nothing of the others: the module is given up only when it cannot
// even count its slots any more.
bool CTokenMonitor::ModuleFailed(CK_RV& rv) const
{
    if (!IsEnding(rv))
        return false;
    CK_ULONG count = 0;
    const CK_RV counted = Functions()->C_GetSlotList(CK_FALSE, nullptr, &count);
    if (!IsEnding(counted))
        return false;
    rv = counted;
    return true;
}

void CTokenMonitor::EnumerateSlots()
{
    std::vector<CK_SLOT_ID> slots;
    const CK_RV rv = ReadSlotList(Functions(), CK_FALSE, slots);
    if (rv != CKR_OK)
        wxLogWarning("The token module could not list its slots (%s).", Pkcs11ResultName(rv));
    for (CK_SLOT_ID slot : slots)
        AddSlot(slot);
    CThreadEvent::Post(m_owner, ID_EVT_SLOTS_LISTED);
}

// A slot that cannot be read gets no record; it is looked at again when it reports a change.
bool CTokenMonitor::AddSlot(CK_SLOT_ID slot)
{
    CK_SLOT_INFO info{};
    if (Functions()->C_GetSlotInfo(slot, &info) != CKR_OK)
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_entries.count(slot))
            return true;
        SlotEntry& entry = m_entries[slot];
        entry.present = false;
        entry.determinable = (info.flags & CKF_KV_SLOT_UNDETERMINED) == 0;
        entry.record = CTokenState(slot, info.flags);
        entry.record.labelText = entry.record.readerName = PaddedText(info.slotDescription);
        m_slots.push_back(slot);
    }
    CThreadEvent::PostSlot(m_owner, ID_EVT_SLOT_FOUND, slot);
    return true;
}

bool CTokenMonitor::HasSlots() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_slots.empty();
}

std::vector<CK_SLOT_ID> CTokenMonitor::KnownSlots() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_slots;
}

// The first pass reads the slots that hold a token. A module that cannot list them has every
// known slot read instead, so that a passing error does not leave the window empty.
std::vector<CK_SLOT_ID> CTokenMonitor::InitialChanges(CK_RV& rv)
{
    std::vector<CK_SLOT_ID> all;
    std::vector<CK_SLOT_ID> withToken;
    rv = ReadSlotList(Functions(), CK_FALSE, all);
    if (rv == CKR_OK && !StopRequested())
        rv = ReadSlotList(Functions(), CK_TRUE, withToken);
    if (rv != CKR_OK)
        return KnownSlots();
    std::vector<CK_SLOT_ID> changed;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (CK_SLOT_ID slot : withToken) {
        auto entry = m_entries.find(slot);
        if (entry != m_entries.end() && (!entry->second.determinable || !entry->second.present))
            changed.push_back(slot);
    }
    return changed;
}

void CTokenMonitor::MonitorLoop()
{
    if (StopRequested())
        return;
    CK_RV rv = CKR_OK;
    std::vector<CK_SLOT_ID> changed = InitialChanges(rv);
    while (!TestDestroy()) {
        if (ModuleFailed(rv)) {
            if (!StopRequested())
                ReportEnd(rv);
            return;
        }
        ProcessChangedSlots(changed);
        changed.clear();
        if (StopRequested())
            return;
        rv = WaitForChange(changed);
        if (StopRequested())
            return;
    }
}

// A slot or token that cannot be read is shown as far as it can be, and the others are read on.
void CTokenMonitor::ProcessChangedSlots(const std::vector<CK_SLOT_ID>& changed)
{
    std::vector<CK_SLOT_ID> withToken;
    for (CK_SLOT_ID slot : changed) {
        if (StopRequested())
            return;
        if (ReadSlot(slot))
            withToken.push_back(slot);
    }
    for (CK_SLOT_ID slot : withToken) {
        if (StopRequested())
            return;
        ReadToken(slot);
    }
}

std::shared_ptr<std::mutex> CTokenMonitor::FillMutex(CK_SLOT_ID slot) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto entry = m_entries.find(slot);
    return entry == m_entries.end() ? nullptr : entry->second.fill;
}

// The slot's fill lock. A reader removed and added again while this thread waited has a new
// entry: the lock of the old one would not keep the new one's reads in order.
CTokenMonitor::FillLock CTokenMonitor::LockFill(CK_SLOT_ID slot) const
{
    for (;;) {
        std::shared_ptr<std::mutex> fill = FillMutex(slot);
        if (!fill)
            return {};
        std::unique_lock<std::mutex> lock(*fill);
        if (FillMutex(slot) == fill)
            return {fill, std::move(lock)};
    }
}

// A slot the module refuses may still be listed (a passing fault): only a slot missing from
// the list has gone. A list that cannot be read proves nothing either.
bool CTokenMonitor::IsListed(CK_SLOT_ID slot) const
{
    CK_FUNCTION_LIST_PTR functions = Functions();
    std::vector<CK_SLOT_ID> slots;
    if (!functions || ReadSlotList(functions, CK_FALSE, slots) != CKR_OK)
        return true;
    return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

// The reader has gone: its record goes with it, and the owner learns it from a change event
// for a slot that has no record.
void CTokenMonitor::ForgetSlot(CK_SLOT_ID slot)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_entries.erase(slot);
        m_slots.erase(std::remove(m_slots.begin(), m_slots.end(), slot), m_slots.end());
    }
    PostChange(slot);
}

// A look, or a read whose wait a shut-down cut short, may end after the shut-down has let the
// owner go: nothing reaches it once the end has been asked for.
void CTokenMonitor::PostChange(CK_SLOT_ID slot) const
{
    if (!StopRequested())
        CThreadEvent::PostSlot(m_owner, ID_EVT_SLOT_CHANGED, slot);
}

// Reads the slot information into a fresh record: an empty slot shows its description. A slot
// the module refuses to describe keeps only its reader's name, and no token is known in it.
// True when it holds a token.
bool CTokenMonitor::ReadSlot(CK_SLOT_ID slot)
{
    const FillLock fill = LockFill(slot);
    if (!fill.mutex)
        return false;
    CK_SLOT_INFO info{};
    const CK_RV rv = Functions()->C_GetSlotInfo(slot, &info);
    if (rv == CKR_SLOT_ID_INVALID && !IsListed(slot)) {
        ForgetSlot(slot);
        return false;
    }
    const bool present = rv == CKR_OK && (info.flags & CKF_TOKEN_PRESENT) != 0;
    CTokenState record;
    if (rv == CKR_OK) {
        record = CTokenState(slot, info.flags);
        record.readerName = PaddedText(info.slotDescription);
    } else if (const std::optional<CTokenState> known = GetTokenInfo(slot)) {
        record.slotId = slot;
        record.readerName = known->readerName;
    }
    record.labelText = record.readerName;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        SlotEntry& entry = m_entries[slot];
        entry.present = present;
        entry.record = record;
        entry.tokenInfo = CK_TOKEN_INFO{};
    }
    PostChange(slot);
    return present;
}

// A token whose information cannot be read keeps the record its slot gave.
void CTokenMonitor::ReadToken(CK_SLOT_ID slot)
{
    const FillLock fill = LockFill(slot);
    std::optional<CTokenState> record = GetTokenInfo(slot);
    if (!record)
        return;
    CK_TOKEN_INFO info{};
    // The token's read renews the record, not the reader it is in.
    const wxString readerName = record->readerName;
    const CK_RV rv = Functions()->C_GetTokenInfo(slot, &info);
    if (rv == CKR_TOKEN_NOT_RECOGNIZED) {
        record->labelText = _("Unknown Token");
        record->state = TOKEN_STATE_PRESENT;
        info = CK_TOKEN_INFO{};
    } else if (rv == CKR_OK) {
        record->SetFromTokenInfo(info, slot);
        record->ApplyTokenStateCode(info);
    } else {
        return;
    }
    record->readerName = readerName;
    ReadRecycleCounter(*record, slot);
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        SlotEntry& entry = m_entries[slot];
        entry.record = *record;
        entry.tokenInfo = info;
    }
    PostChange(slot);
}

// Blocks in the module's slot-event wait. A module that cannot wait, or whose wait fails, is
// looked at in turns instead, so that the thread never spins on an error; a failed wait is
// tried again after each turn. CKR_OK, or the error of the slot list a turn read.
CK_RV CTokenMonitor::WaitForChange(std::vector<CK_SLOT_ID>& changed)
{
    if (!m_polling) {
        StartLooks();
        CK_SLOT_ID slot = 0;
        const CK_RV rv = Functions()->C_WaitForSlotEvent(0, &slot, nullptr);
        if (rv == CKR_OK) {
            ReportWait(CKR_OK);
            if (!GetTokenInfo(slot))
                AddSlot(slot);
            changed.push_back(slot);
            return CKR_OK;
        }
        if (rv == CKR_FUNCTION_NOT_SUPPORTED) {
            // Each turn of the polling looks at the tokens' information itself, and a module
            // that cannot wait may take only one call at a time.
            StopLooks();
            m_polling = true;
        }
        // The shut-down's finalisation ends the wait with an error too: nothing to say then.
        if (!m_polling && !StopRequested())
            ReportWait(rv);
    }
    return PollForChanges(changed);
}

void CTokenMonitor::RequestLook()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_lookWanted = true;
    }
    m_wake.notify_all();
}

void CTokenMonitor::StartLooks()
{
    if (m_looks.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_looksEnding = false;
    }
    m_looks = std::thread([this] { RunLooks(); });
}

// A look held up by a store another process holds holds the monitor's end with it, as the
// monitor's own reads do: the module is never unloaded under it, and the owner hears of no
// change once the end was asked for.
void CTokenMonitor::StopLooks()
{
    if (!m_looks.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_looksEnding = true;
    }
    m_wake.notify_all();
    m_looks.join();
}

void CTokenMonitor::RunLooks()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            m_wake.wait(lock, [this] { return m_stopRequested || m_looksEnding || m_lookWanted; });
            if (m_stopRequested || m_looksEnding)
                return;
            m_lookWanted = false;
        }
        LookAtTokens();
    }
}

void CTokenMonitor::LookAtTokens()
{
    for (CK_SLOT_ID slot : GetPresentSlots()) {
        CK_FUNCTION_LIST_PTR functions = Functions();
        if (!functions || StopRequested())
            return;
        CK_TOKEN_INFO info{};
        if (functions->C_GetTokenInfo(slot, &info) == CKR_OK && !StopRequested() && TokenDiffers(slot, true, info))
            ReadToken(slot);
    }
}

// A module that has no slot-event wait is looked at in turns without a word; one whose wait
// fails has lost what it was built to do, and a user who sees changes come late hears why.
void CTokenMonitor::ReportWait(CK_RV rv)
{
    if (m_waitFailure.exchange(rv) == rv)
        return;
    if (rv != CKR_OK)
        wxLogWarning("The token module's wait for slot events failed (%s): the tokens are looked at every %ld ms "
                     "instead.",
                     Pkcs11ResultName(rv), static_cast<long>(m_pollInterval.count()));
    else
        wxLogMessage("The token module's wait for slot events works again.");
    CThreadEvent::Post(m_owner, ID_EVT_MONITOR_POLLING);
}

CK_RV CTokenMonitor::PollForChanges(std::vector<CK_SLOT_ID>& changed)
{
    // The shut-down's finalisation ended the wait: no turn to sit out.
    if (StopRequested())
        return CKR_OK;
    {
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        if (m_wake.wait_for(lock, m_pollInterval, [this] { return m_stopRequested; }))
            return CKR_OK;
    }
    if (StopRequested())
        return CKR_OK;
    std::vector<CK_SLOT_ID> current;
    const CK_RV listedRv = ReadSlotList(Functions(), CK_FALSE, current);
    const bool listed = listedRv == CKR_OK;
    if (listed)
        for (CK_SLOT_ID slot : current)
            if (!GetTokenInfo(slot) && AddSlot(slot))
                changed.push_back(slot);
    for (CK_SLOT_ID slot : KnownSlots()) {
        if (listed && std::find(current.begin(), current.end(), slot) == current.end()) {
            changed.push_back(slot);
            continue;
        }
        CK_SLOT_INFO slotInfo{};
        const bool present =
            Functions()->C_GetSlotInfo(slot, &slotInfo) == CKR_OK && (slotInfo.flags & CKF_TOKEN_PRESENT);
        CK_TOKEN_INFO tokenInfo{};
        if (present && Functions()->C_GetTokenInfo(slot, &tokenInfo) != CKR_OK)
            tokenInfo = CK_TOKEN_INFO{};
        if (TokenDiffers(slot, present, tokenInfo) && std::find(changed.begin(), changed.end(), slot) == changed.end())
            changed.push_back(slot);
    }
    return listedRv;
}

bool CTokenMonitor::TokenDiffers(CK_SLOT_ID slot, bool present, const CK_TOKEN_INFO& info) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto entry = m_entries.find(slot);
    if (entry == m_entries.end())
        return false;
    return entry->second.present != present || (present && !SameTokenInfo(entry->second.tokenInfo, info));
}

// The application waits for this signal at shut-down before it unloads the module. The end is
// marked under the application's mutex, which the GUI thread holds except while it waits: once
// it sees the mark, this thread no longer needs the mutex and can be joined.
void CTokenMonitor::SignalEnd()
{
    if (!m_applicationMutex || !m_applicationCondition) {
        m_ended = true;
        return;
    }
    wxMutexLocker lock(*m_applicationMutex);
    m_ended = true;
    m_applicationCondition->Signal();
}

std::optional<CTokenState> CTokenMonitor::GetTokenInfo(CK_SLOT_ID slot) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto entry = m_entries.find(slot);
    if (entry == m_entries.end())
        return std::nullopt;
    return entry->second.record;
}

// Refreshes a copy, so that readers never wait for the token, and stores it afterwards.
std::optional<CTokenState> CTokenMonitor::RefreshRecord(CK_SLOT_ID slot)
{
    const FillLock fill = LockFill(slot);
    std::optional<CTokenState> record = GetTokenInfo(slot);
    if (!record)
        return std::nullopt;
    const wxString readerName = record->readerName;
    record->RefreshFromSlot(slot);
    record->readerName = readerName;
    ReadRecycleCounter(*record, slot);
    // A record that could not even read its slot is what a removed reader leaves.
    if (record->state == TOKEN_STATE_RESET && !IsListed(slot)) {
        ForgetSlot(slot);
        return std::nullopt;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_entries[slot].record = *record;
    return record;
}

std::optional<CTokenState> CTokenMonitor::RefreshSlot(CK_SLOT_ID slot)
{
    std::optional<CTokenState> record = RefreshRecord(slot);
    if (record)
        PostChange(slot);
    return record;
}

std::optional<CK_SLOT_ID> CTokenMonitor::FindSlotBySerial(const CByteBuffer& serial) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (CK_SLOT_ID slot : m_slots) {
        auto entry = m_entries.find(slot);
        if (entry != m_entries.end() && entry->second.record.rawSerial.IsEqual(serial))
            return slot;
    }
    return std::nullopt;
}

CK_RV CTokenMonitor::OpenSessionBySerial(const CByteBuffer& serial, CK_SESSION_HANDLE& session) const
{
    const std::optional<CK_SLOT_ID> slot = FindSlotBySerial(serial);
    if (!slot)
        return CKR_TOKEN_NOT_PRESENT;
    return OpenSlotSession(Functions(), *slot, session);
}

size_t CTokenMonitor::CountPresentTokens() const
{
    return GetPresentSlots().size();
}

std::vector<CK_SLOT_ID> CTokenMonitor::GetPresentSlots() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<CK_SLOT_ID> present;
    for (CK_SLOT_ID slot : m_slots)
        if (m_entries.at(slot).present)
            present.push_back(slot);
    return present;
}

bool CTokenMonitor::HasUsableToken() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (CK_SLOT_ID slot : GetPresentSlots()) {
        const CTokenState& record = m_entries.at(slot).record;
        if (record.userPinInitialised && !record.userPinLocked)
            return true;
    }
    return false;
}

CK_RV CTokenMonitor::SelectTokenAndOpenSession(wxWindow* parent, CK_SLOT_ID& slot, CK_SESSION_HANDLE& session) const
{
    const std::vector<CK_SLOT_ID> present = GetPresentSlots();
    if (present.empty())
        return CKR_TOKEN_NOT_PRESENT;
    CK_SLOT_ID chosen = present.front();
    if (present.size() > 1) {
        std::vector<TokenChoice> choices;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            for (CK_SLOT_ID candidate : present) {
                const CTokenState& record = m_entries.at(candidate).record;
                if (record.userPinInitialised && !record.userPinLocked)
                    choices.push_back({wxString(record.labelText).Strip(wxString::trailing), candidate});
            }
        }
        // Several tokens, none of them with a PIN that can be used: nothing to choose from.
        if (choices.empty())
            return CKR_TOKEN_NOT_PRESENT;
        if (!m_chooser || !m_chooser->ChooseToken(parent, choices, chosen))
            return CKR_FUNCTION_CANCELED;
    }
    slot = chosen;
    const CSessionOpening opening(Functions(), chosen);
    const CK_RV rv = m_chooser ? m_chooser->OpenSession(parent, opening) : opening.Call()();
    if (rv == CKR_OK)
        session = opening.Session();
    return rv;
}

bool CTokenMonitor::HasCertificateWithHash(const CByteBuffer& serial, const CByteBuffer& digest) const
{
    const std::optional<CK_SLOT_ID> slot = FindSlotBySerial(serial);
    if (!slot)
        return false;
    CK_FUNCTION_LIST_PTR functions = Functions();
    // Reading needs no read/write session, and a write-protected token would refuse one.
    CTokenSession session(functions, *slot);
    if (!session.IsOpen())
        return false;
    const std::vector<CTokenAttribute> search = {
        CTokenAttribute(CKA_CLASS, CK_ULONG(CKO_CERTIFICATE)),
        CTokenAttribute(CKA_TOKEN, true),
        CTokenAttribute(CKA_CERTIFICATE_TYPE, CK_ULONG(CKC_X_509)),
    };
    std::vector<CK_ATTRIBUTE> attributes(search.size());
    for (size_t i = 0; i < search.size(); ++i)
        search[i].ToCkAttribute(attributes[i]);
    if (functions->C_FindObjectsInit(session.GetHandle(), attributes.data(), attributes.size()) != CKR_OK)
        return false;
    bool found = false;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    while (!found && functions->C_FindObjects(session.GetHandle(), &object, 1, &count) == CKR_OK && count == 1) {
        CByteBuffer value;
        if (ReadBytesAttribute(functions, session.GetHandle(), object, CKA_VALUE, value))
            found = Sha1(value).IsEqual(digest);
    }
    functions->C_FindObjectsFinal(session.GetHandle());
    return found;
}

CTokenState CTokenMonitor::GetTokenBySerial(const CByteBuffer& serial)
{
    const std::optional<CK_SLOT_ID> slot = FindSlotBySerial(serial);
    std::optional<CTokenState> record = slot ? RefreshRecord(*slot) : std::nullopt;
    return record ? *record : CTokenState();
}
