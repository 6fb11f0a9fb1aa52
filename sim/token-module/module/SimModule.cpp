/*
 * Serves the module's life cycle, its slot and token queries, its slot events and its session
 * bookkeeping. Calls that only read the store go through RunOnStore, which holds just the shared
 * life-cycle lock. Calls that touch sessions, logins or handles go through Run, which adds the
 * state lock. Each session records the slot, token serial, token uid and insertion count it was
 * opened on, and BindSession checks these against the store on every later call, so a pulled or
 * swapped token makes the old sessions fail. Per-slot session counts have their own mutex, so
 * token information can read them without the state lock.
 */
#include "sim/token-module/module/SimModule.h"

#include <algorithm>

#include "core/VendorDefs.h"
#include "sim/token-module/ObjectRules.h"
#include "sim/token-module/PinRules.h"
#include "sim/token-module/RegisteredJavaCards.h"
#include "sim/token-module/StoreTransaction.h"
#include "sim/token-module/TokenFactory.h"
#include "sim/token-module/module/PaddedText.h"

namespace sim {

namespace {

// Manufacturer text of the library and of every slot; a token's own information uses the token's
// manufacturer instead.
const char kManufacturer[] = "Holvenar";

// Only a token missing from the store reads as absent; any other store failure becomes a device
// error.
CK_RV StoreFailure(StoreStatus status)
{
    return status == StoreStatus::Missing ? CKR_TOKEN_NOT_PRESENT : CKR_DEVICE_ERROR;
}

// Hands out a list with the standard length probe: no buffer asks for the count.
template <typename Item>
CK_RV ReturnList(const std::vector<Item>& items, Item* buffer, CK_ULONG_PTR count)
{
    // Read before being overwritten, because on entry the count holds the buffer's capacity and on
    // return the list's length. Example: three items, room 2, a buffer given: the count becomes 3,
    // nothing is copied and CKR_BUFFER_TOO_SMALL tells the caller to retry with room for 3.
    const CK_ULONG room = *count;
    *count = items.size();
    if (!buffer)
        return CKR_OK;
    if (room < items.size())
        return CKR_BUFFER_TOO_SMALL;
    // Reached only when the whole list fits; a partial copy never happens.
    std::copy(items.begin(), items.end(), buffer);
    return CKR_OK;
}

// Maps the PIN's states to the caller's flag bits, so one function serves both the user and the SO
// flags. A token without that PIN adds no flags, and "to be changed" is raised only for an
// initialised PIN.
CK_FLAGS PinFlags(const SimPin* pin, CK_FLAGS countLow, CK_FLAGS finalTry, CK_FLAGS locked, CK_FLAGS toBeChanged)
{
    if (!pin)
        return 0;
    return (PinCountLow(*pin) ? countLow : 0) | (PinFinalTry(*pin) ? finalTry : 0) | (PinLocked(*pin) ? locked : 0) |
           (pin->initialised && pin->toBeChanged ? toBeChanged : 0);
}

}  // namespace

CSimModule& CSimModule::Instance()
{
    // Never destroyed: a thread still inside the module when the process exits must not
    // find its locks gone.
    static CSimModule* module = new CSimModule;
    return *module;
}

// ---- Life cycle -----------------------------------------------------------------------

CK_RV CSimModule::Initialize(CK_VOID_PTR args)
{
    // A null argument pointer skips every check and is accepted.
    if (args) {
        const auto* init = static_cast<const CK_C_INITIALIZE_ARGS*>(args);
        if (init->pReserved)
            return CKR_ARGUMENTS_BAD;
        // Counts the mutex callbacks that are set: all four or none pass, so two given gives
        // CKR_ARGUMENTS_BAD.
        const int given = !!init->CreateMutex + !!init->DestroyMutex + !!init->LockMutex + !!init->UnlockMutex;
        if (given != 0 && given != 4)
            return CKR_ARGUMENTS_BAD;
        // The module locks with the system's primitives; a caller that insists on its own
        // functions cannot be served.
        if (given == 4 && !(init->flags & CKF_OS_LOCKING_OK))
            return CKR_CANT_LOCK;
    }
    // Exclusive, so no other entry point is inside RunOnStore while the store and watcher are
    // built.
    std::unique_lock<std::shared_mutex> lifecycle(m_lifecycle);
    if (m_initialised)
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    std::lock_guard<std::mutex> state(m_state);
    // The watcher watches the same folder the store reads.
    m_store = std::make_unique<CSimStore>(CSimStore::DefaultFolder());
    m_watcher = std::make_shared<CStoreWatcher>(m_store->Folder());
    // The slots as they are now count as already reported, so C_WaitForSlotEvent reports only
    // changes made after initialisation.
    m_reported = ReadSlotViews();
    // Set last, so other calls get past RunOnStore only once the store and watcher exist.
    m_initialised = true;
    return CKR_OK;
}

CK_RV CSimModule::Finalize(CK_VOID_PTR reserved)
{
    if (reserved)
        return CKR_ARGUMENTS_BAD;
    std::unique_lock<std::shared_mutex> lifecycle(m_lifecycle);
    if (!m_initialised)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    m_initialised = false;
    // Stop wakes every thread sleeping in Wait with Stopped, which makes each of them return
    // CKR_CRYPTOKI_NOT_INITIALIZED.
    m_watcher->Stop();
    {
        // Sleepers in C_WaitForSlotEvent hold no lock; let them leave the watcher first.
        std::unique_lock<std::mutex> waiters(m_waitersMutex);
        // Returns once each woken waiter has decremented the count; they do that after Wait
        // without taking the life-cycle lock held here.
        m_waitersGone.wait(waiters, [this] { return m_waiters == 0; });
    }
    std::lock_guard<std::mutex> state(m_state);
    // All per-process state goes: sessions, logins, session objects, handles and the reported slot
    // views.
    m_watcher.reset();
    m_store.reset();
    m_sessions.clear();
    m_sessionCounts.clear();
    m_logins.clear();
    m_sessionObjects.clear();
    m_handles.Clear();
    m_reported.clear();
    return CKR_OK;
}

CK_RV CSimModule::GetInfo(CK_INFO_PTR info)
{
    if (!info)
        return CKR_ARGUMENTS_BAD;
    return Run([&] {
        *info = {};
        // The version macros come from the PKCS #11 header the module is built with.
        info->cryptokiVersion = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
        PadText(info->manufacturerID, sizeof(info->manufacturerID), kManufacturer);
        PadText(info->libraryDescription, sizeof(info->libraryDescription), "Kestrova simulated token module");
        info->libraryVersion = {2, 0};
        return CKR_OK;
    });
}

// ---- Slots and tokens -----------------------------------------------------------------

CK_RV CSimModule::FindReader(CK_SLOT_ID slot, SimReader& reader)
{
    // The readers arrive as a shared snapshot of the store, so no state lock is needed; the chosen
    // reader is copied out.
    std::shared_ptr<const std::vector<SimReader>> readers;
    // Here every failed status, Missing included, is a device error.
    if (m_store->SharedReaders(readers) != StoreStatus::Ok)
        return CKR_DEVICE_ERROR;
    const auto found =
        std::find_if(readers->begin(), readers->end(), [slot](const SimReader& r) { return r.slot == slot; });
    if (found == readers->end())
        return CKR_SLOT_ID_INVALID;
    reader = *found;
    return CKR_OK;
}

CK_RV CSimModule::FindPresentToken(CK_SLOT_ID slot, SimReader& reader, std::shared_ptr<const SimToken>& token)
{
    if (const CK_RV rv = FindReader(slot, reader); rv != CKR_OK)
        return rv;
    // An empty token serial means the reader holds no token.
    if (reader.token.empty())
        return CKR_TOKEN_NOT_PRESENT;
    const StoreStatus status = m_store->SharedToken(reader.token, token);
    if (status != StoreStatus::Ok)
        return StoreFailure(status);
    // A token inside counts only when the store marks it recognised or its model is a registered
    // Java Card type; otherwise the slot answers CKR_TOKEN_NOT_RECOGNIZED.
    return token->recognised || IsJavaCardTypeRegistered(token->model) ? CKR_OK : CKR_TOKEN_NOT_RECOGNIZED;
}

CK_RV CSimModule::GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count)
{
    if (!count)
        return CKR_ARGUMENTS_BAD;
    return RunOnStore([&] {
        std::vector<SimReader> readers;
        if (m_store->LoadReaders(readers) != StoreStatus::Ok)
            return CKR_DEVICE_ERROR;
        std::vector<CK_SLOT_ID> ids;
        for (const auto& reader : readers) {
            // With tokenPresent false every reader is listed; with it true only readers holding a
            // token, recognised or not.
            if (!tokenPresent || !reader.token.empty())
                ids.push_back(reader.slot);
        }
        // Sorted so the order does not follow the store's order: readers stored as slots 5 and 2
        // are listed as 2, 5.
        std::sort(ids.begin(), ids.end());
        return ReturnList(ids, slots, count);
    });
}

CK_RV CSimModule::GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info)
{
    if (!info)
        return CKR_ARGUMENTS_BAD;
    return RunOnStore([&] {
        SimReader reader;
        if (const CK_RV rv = FindReader(slot, reader); rv != CKR_OK)
            return rv;
        *info = {};
        PadText(info->slotDescription, sizeof(info->slotDescription), reader.name);
        PadText(info->manufacturerID, sizeof(info->manufacturerID), kManufacturer);
        // Every slot reports removable hardware; the vendor's undetermined flag is added when the
        // reader has that mark.
        info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
        if (!reader.token.empty())
            info->flags |= CKF_TOKEN_PRESENT;
        if (reader.undetermined)
            info->flags |= CKF_KV_SLOT_UNDETERMINED;
        info->hardwareVersion = {1, 0};
        info->firmwareVersion = {1, 0};
        return CKR_OK;
    });
}

CK_RV CSimModule::GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info)
{
    if (!info)
        return CKR_ARGUMENTS_BAD;
    return RunOnStore([&] {
        SimReader reader;
        std::shared_ptr<const SimToken> shared;
        if (const CK_RV rv = FindPresentToken(slot, reader, shared); rv != CKR_OK)
            return rv;
        const SimToken& token = *shared;
        // The user PIN and the PUK, which stands as the SO PIN, drive the PIN flags; either may be
        // missing.
        const SimPin* user = token.FindPin(KV_PIN_KIND_USER);
        const SimPin* so = token.FindPin(KV_PIN_KIND_PUK);
        *info = {};
        PadText(info->label, sizeof(info->label), token.label);
        PadText(info->manufacturerID, sizeof(info->manufacturerID), token.manufacturer);
        PadText(info->model, sizeof(info->model), token.model);
        PadText(info->serialNumber, sizeof(info->serialNumber), token.serial);
        info->flags = (token.initialised ? CKF_TOKEN_INITIALIZED : 0) | (token.loginRequired ? CKF_LOGIN_REQUIRED : 0) |
                      (token.writeProtected ? CKF_WRITE_PROTECTED : 0) |
                      (reader.pinPad ? CKF_PROTECTED_AUTHENTICATION_PATH : 0) |
                      (user && user->initialised ? CKF_USER_PIN_INITIALIZED : 0) |
                      PinFlags(user, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED,
                               CKF_USER_PIN_TO_BE_CHANGED) |
                      PinFlags(so, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED,
                               CKF_SO_PIN_TO_BE_CHANGED);
        SessionCount sessions;
        {
            // Read under the count mutex alone, since this call runs without the state lock; a
            // slot that never had a session reports zero.
            const std::lock_guard<std::mutex> counts(m_countMutex);
            const auto counted = m_sessionCounts.find(slot);
            if (counted != m_sessionCounts.end())
                sessions = counted->second;
        }
        info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
        info->ulSessionCount = sessions.all;
        info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
        info->ulRwSessionCount = sessions.readWrite;
        // A default profile supplies the PIN length limits when the token has no user PIN.
        const SimProfile defaults;
        info->ulMaxPinLen = user ? user->maxLen : defaults.maxPinLen;
        info->ulMinPinLen = user ? user->minLen : defaults.minPinLen;
        info->ulTotalPublicMemory = token.publicSpace;
        info->ulFreePublicMemory = FreeSpace(token, false);
        info->ulTotalPrivateMemory = token.privateSpace;
        info->ulFreePrivateMemory = FreeSpace(token, true);
        info->hardwareVersion = {1, 0};
        info->firmwareVersion = {1, 0};
        // Left all blanks.
        PadText(info->utcTime, sizeof(info->utcTime), "");
        return CKR_OK;
    });
}

CK_RV CSimModule::GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count)
{
    if (!count)
        return CKR_ARGUMENTS_BAD;
    return RunOnStore([&] {
        SimReader reader;
        const CK_RV rv = FindReader(slot, reader);
        // The slot must exist, whether or not it holds a token; the list is always CKM_RSA_PKCS
        // alone.
        return rv == CKR_OK ? ReturnList(std::vector<CK_MECHANISM_TYPE> {CKM_RSA_PKCS}, mechanisms, count) : rv;
    });
}

CK_RV CSimModule::GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info)
{
    if (!info)
        return CKR_ARGUMENTS_BAD;
    return RunOnStore([&] {
        SimReader reader;
        if (const CK_RV rv = FindReader(slot, reader); rv != CKR_OK)
            return rv;
        if (type != CKM_RSA_PKCS)
            return CKR_MECHANISM_INVALID;
        // The card stores RSA keys of these sizes; it performs no operation with them.
        info->ulMinKeySize = 1024;
        info->ulMaxKeySize = 4096;
        info->flags = CKF_HW;
        return CKR_OK;
    });
}

// ---- Slot events ----------------------------------------------------------------------

std::map<CK_SLOT_ID, CSimModule::SlotView> CSimModule::ReadSlotViews()
{
    std::map<CK_SLOT_ID, SlotView> views;
    std::vector<SimReader> readers;
    // A store that cannot be read gives an empty map, which TakeSlotEvent then sees as every
    // reported slot gone.
    if (m_store->LoadReaders(readers) == StoreStatus::Ok) {
        for (const auto& reader : readers)
            views[reader.slot] = {reader.token, reader.insertions, reader.undetermined};
    }
    return views;
}

bool CSimModule::TakeSlotEvent(CK_SLOT_ID& slot)
{
    // Compared both ways: slots new or changed since the last report, then slots that vanished.
    const auto current = ReadSlotViews();
    std::vector<CK_SLOT_ID> changed;
    for (const auto& [id, view] : current) {
        const auto reported = m_reported.find(id);
        if (reported == m_reported.end() || !(reported->second == view))
            changed.push_back(id);
    }
    for (const auto& [id, view] : m_reported) {
        if (!current.count(id))
            changed.push_back(id);
    }
    if (changed.empty())
        return false;
    // One event per call, the lowest slot: with slots 3 and 1 changed, this reports 1 and records
    // only slot 1, so the next call reports 3.
    slot = *std::min_element(changed.begin(), changed.end());
    const auto now = current.find(slot);
    // A vanished slot leaves the reported views, so it is reported once.
    if (now == current.end())
        m_reported.erase(slot);
    else
        m_reported[slot] = now->second;
    return true;
}

CK_RV CSimModule::WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved)
{
    if (!slot || reserved)
        return CKR_ARGUMENTS_BAD;
    // Loops because a wake may show no change to this process, for example when another thread
    // already took the event.
    for (;;) {
        std::shared_ptr<CStoreWatcher> watcher;
        {
            std::shared_lock<std::shared_mutex> lifecycle(m_lifecycle);
            if (!m_initialised)
                return CKR_CRYPTOKI_NOT_INITIALIZED;
            std::lock_guard<std::mutex> state(m_state);
            m_watcher->Drain();
            // A wait that nothing could end is never begun: the caller looks at the slots itself,
            // and only a wait that can end tells it that the store is watched again. The changes
            // of the meantime are its events then.
            if (!(flags & CKF_DONT_BLOCK) && !m_watcher->IsWatching())
                return CKR_FUNCTION_FAILED;
            if (TakeSlotEvent(*slot))
                return CKR_OK;
            if (flags & CKF_DONT_BLOCK)
                return CKR_NO_EVENT;
            // The copy keeps the watcher alive while this thread sleeps without locks, even once
            // Finalize resets the member.
            watcher = m_watcher;
            std::lock_guard<std::mutex> waiters(m_waitersMutex);
            // Counted before the locks are released, so Finalize cannot miss this sleeper.
            ++m_waiters;
        }
        const CStoreWatcher::Wake wake = watcher->Wait();
        {
            std::lock_guard<std::mutex> waiters(m_waitersMutex);
            --m_waiters;
        }
        // Tells a waiting Finalize that the count changed.
        m_waitersGone.notify_all();
        if (wake == CStoreWatcher::Wake::Stopped)
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        if (wake == CStoreWatcher::Wake::Unwatched)
            return CKR_FUNCTION_FAILED;
    }
}

// ---- Sessions -------------------------------------------------------------------------

CK_RV CSimModule::BindSession(CK_SESSION_HANDLE handle, Session*& session, SimReader* reader)
{
    const auto found = m_sessions.find(handle);
    if (found == m_sessions.end())
        return CKR_SESSION_HANDLE_INVALID;
    session = &found->second;
    SimReader current;
    const CK_RV rv = FindReader(session->slot, current);
    // A store that cannot be read stays a device error rather than a removal.
    if (rv == CKR_DEVICE_ERROR)
        return rv;
    // A vanished reader, another serial or another insertion count all mean the token the session
    // was opened on is gone; reinserting the same card raises the count, so its old sessions fail.
    if (rv != CKR_OK || current.token != session->serial || current.insertions != session->insertions)
        return CKR_DEVICE_REMOVED;
    if (reader)
        *reader = current;
    return CKR_OK;
}

CK_RV CSimModule::BindWritingSession(CK_SESSION_HANDLE handle, Session*& session, SimReader& reader)
{
    if (const CK_RV rv = BindSession(handle, session, &reader); rv != CKR_OK)
        return rv;
    // Checked after binding, so a removed token is reported before a read-only session.
    return session->flags & CKF_RW_SESSION ? CKR_OK : CKR_SESSION_READ_ONLY;
}

CSimModule::LoginState* CSimModule::LoginOf(const Session& session)
{
    const auto found = m_logins.find(session.slot);
    // A login belongs to one insertion: one left from an earlier insertion of the same slot counts
    // as none.
    if (found == m_logins.end() || found->second.insertions != session.insertions)
        return nullptr;
    return &found->second;
}

bool CSimModule::UserLoggedIn(const Session& session)
{
    const LoginState* login = LoginOf(session);
    // An SO login does not count as the user's.
    return login && login->user == CKU_USER;
}

void CSimModule::ForgetLogin(CK_SLOT_ID slot)
{
    m_logins.erase(slot);
}

bool CSimModule::HasSessions(CK_SLOT_ID slot, bool readOnlyOnly) const
{
    return std::any_of(m_sessions.begin(), m_sessions.end(), [&](const auto& entry) {
        // With readOnlyOnly, only read-only sessions count.
        return entry.second.slot == slot && (!readOnlyOnly || !(entry.second.flags & CKF_RW_SESSION));
    });
}

void CSimModule::CountSession(const Session& session, int change)
{
    // Has its own mutex because GetTokenInfo reads the counts without the state lock; the first
    // use creates a zero entry.
    const std::lock_guard<std::mutex> counts(m_countMutex);
    SessionCount& count = m_sessionCounts[session.slot];
    count.all += change;
    if (session.flags & CKF_RW_SESSION)
        count.readWrite += change;
}

void CSimModule::EraseSession(std::map<CK_SESSION_HANDLE, Session>::iterator session)
{
    // Session objects owned by this session go with it.
    for (auto object = m_sessionObjects.begin(); object != m_sessionObjects.end();) {
        if (object->second.owner == session->first)
            object = m_sessionObjects.erase(object);
        else
            ++object;
    }
    const CK_SLOT_ID slot = session->second.slot;
    CountSession(session->second, -1);
    // Erased before HasSessions, so the closing session does not count itself.
    m_sessions.erase(session);
    // The slot's login ends with its last session.
    if (!HasSessions(slot, false))
        ForgetLogin(slot);
}

CK_RV CSimModule::OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session)
{
    if (!session)
        return CKR_ARGUMENTS_BAD;
    // Every session must be serial.
    if (!(flags & CKF_SERIAL_SESSION))
        return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    return Run([&] {
        SimReader reader;
        std::shared_ptr<const SimToken> token;
        if (const CK_RV rv = FindPresentToken(slot, reader, token); rv != CKR_OK)
            return rv;
        const auto login = m_logins.find(slot);
        // A read-only session is refused while the SO is logged in on the same insertion of this
        // token.
        if (!(flags & CKF_RW_SESSION) && login != m_logins.end() && login->second.insertions == reader.insertions &&
            login->second.user == CKU_SO)
            return CKR_SESSION_READ_WRITE_SO_EXISTS;
        Session opened;
        opened.slot = slot;
        opened.serial = token->serial;
        opened.tokenUid = token->uid;
        opened.insertions = reader.insertions;
        // Any other flag bits the caller passed are dropped.
        opened.flags = flags & (CKF_SERIAL_SESSION | CKF_RW_SESSION);
        *session = m_nextSession++;
        // Counted before the move below empties opened.
        CountSession(opened, 1);
        m_sessions.emplace(*session, std::move(opened));
        return CKR_OK;
    });
}

CK_RV CSimModule::CloseSession(CK_SESSION_HANDLE handle)
{
    return Run([&] {
        const auto session = m_sessions.find(handle);
        if (session == m_sessions.end())
            return CKR_SESSION_HANDLE_INVALID;
        EraseSession(session);
        return CKR_OK;
    });
}

CK_RV CSimModule::CloseAllSessions(CK_SLOT_ID slot)
{
    return Run([&] {
        SimReader reader;
        // The slot must exist even when it has no sessions.
        if (const CK_RV rv = FindReader(slot, reader); rv != CKR_OK)
            return rv;
        for (auto session = m_sessions.begin(); session != m_sessions.end();) {
            // Taken before EraseSession, which invalidates the current iterator.
            auto next = std::next(session);
            if (session->second.slot == slot)
                EraseSession(session);
            session = next;
        }
        return CKR_OK;
    });
}

CK_RV CSimModule::GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info)
{
    if (!info)
        return CKR_ARGUMENTS_BAD;
    return Run([&] {
        Session* session = nullptr;
        if (const CK_RV rv = BindSession(handle, session); rv != CKR_OK)
            return rv;
        const bool readWrite = session->flags & CKF_RW_SESSION;
        const LoginState* login = LoginOf(*session);
        info->slotID = session->slot;
        // An SO login is always read/write, since read-only sessions are refused while one exists.
        if (login && login->user == CKU_SO)
            info->state = CKS_RW_SO_FUNCTIONS;
        else if (login)
            info->state = readWrite ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
        else
            info->state = readWrite ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
        info->flags = session->flags;
        info->ulDeviceError = session->deviceError;
        return CKR_OK;
    });
}

CK_RV CSimModule::ChangeToken(const std::string& serial, uint64_t uid, const std::function<CK_RV(SimToken&)>& change)
{
    CK_RV rv = CKR_OK;
    // The call's result leaves the transaction through rv; the store's status says only whether
    // the transaction itself worked.
    const StoreStatus status = m_store->Change([&](CStoreTransaction& transaction) {
        StoreStatus found = StoreStatus::Ok;
        SimToken* token = transaction.Token(serial, &found);
        // No token under that serial maps through StoreFailure; a token with that serial but
        // another uid means the session's token was replaced.
        if (!token || token->uid != uid) {
            rv = token ? CKR_DEVICE_REMOVED : StoreFailure(found);
            return;
        }
        rv = change(*token);
    });
    // A failed store read or write overrides whatever the change returned.
    return status == StoreStatus::Ok ? rv : CKR_DEVICE_ERROR;
}

}  // namespace sim
