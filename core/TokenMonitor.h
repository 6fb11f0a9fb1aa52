#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/thread.h>

#include "core/ByteBuffer.h"
#include "core/TokenState.h"

class ITokenChooser;
class wxEvtHandler;
class wxWindow;

// The thread that watches the PKCS #11 slots and keeps one token state record per slot. It
// tells its owner (the main window) about every slot it finds (600), every change it sees
// (601), the end of its watch when the module fails (602), and when the module's slot-event
// wait fails, so that the slots are looked at in turns, or works again (604). The GUI and
// worker threads look records up through it: every lookup hands out a copy taken under the
// monitor's lock, so no reader ever sees a record half rewritten.
class CTokenMonitor : public wxThread {
public:
    CTokenMonitor(wxEvtHandler* owner, wxMutex* applicationMutex, wxCondition* applicationCondition);
    ~CTokenMonitor() override;

    // The slot's record, or nothing for a slot the monitor does not know.
    std::optional<CTokenState> GetTokenInfo(CK_SLOT_ID slot) const;
    // Re-reads the slot's token, tells the owner (601) and returns the fresh record.
    std::optional<CTokenState> RefreshSlot(CK_SLOT_ID slot);
    std::optional<CTokenState> RefreshToken(CK_SLOT_ID slot) { return RefreshSlot(slot); }

    // A read/write session on the first token with that raw serial number.
    CK_RV OpenSessionBySerial(const CByteBuffer& serial, CK_SESSION_HANDLE& session) const;
    // Whether the module lists any slot (a reader, for a module of smart cards).
    bool HasSlots() const;
    size_t CountPresentTokens() const;
    std::vector<CK_SLOT_ID> GetPresentSlots() const;
    // Some present token has an initialised user PIN that is not locked.
    bool HasUsableToken() const;
    // Picks a token (asking the user when several are present) and opens a read/write session
    // on it. CKR_FUNCTION_CANCELED when the user chose none.
    CK_RV SelectTokenAndOpenSession(wxWindow* parent, CK_SLOT_ID& slot, CK_SESSION_HANDLE& session) const;
    // The token with that serial holds an X.509 certificate whose SHA-1 digest is the given one.
    bool HasCertificateWithHash(const CByteBuffer& serial, const CByteBuffer& digest) const;
    // The refreshed record of the token with that serial, or a reset record when none has it.
    CTokenState GetTokenBySerial(const CByteBuffer& serial);
    // Asks for a look at the tokens (LookAtTokens) on a thread of the monitor's own, without
    // waiting for it: another program may lock a user PIN, or unlock it, without any reader
    // changing, which a module's slot events need not tell. Nothing happens while the module is
    // polled, each turn of which looks already, or before the monitor waits for slot events.
    void RequestLook();

    // The dialog behind SelectTokenAndOpenSession; not owned.
    void SetTokenChooser(ITokenChooser* chooser) { m_chooser = chooser; }
    // How often a module that cannot wait for slot events is asked whether a slot changed; set
    // before the thread runs.
    void SetPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }

    // Asks the thread to end. A module that blocks in its slot-event wait is woken by its
    // finalisation; this wakes the thread when it polls instead.
    void RequestStop();
    // The thread has left its loop and signalled its end.
    bool HasEnded() const { return m_ended; }
    // The module's error that ended the following of the tokens (the owner heard of it, 602);
    // CKR_OK while they are followed, and after an end that was asked for.
    CK_RV GetEndFailure() const { return m_failure; }
    // The error of the module's slot-event wait while it fails and the slots are looked at in
    // turns instead; CKR_OK while it works, and for a module that has no such wait at all.
    CK_RV GetWaitFailure() const { return m_waitFailure; }

protected:
    ExitCode Entry() override;

private:
    struct SlotEntry {
        // Held from the module read to the store of the slot's record, so that an older read
        // never overwrites a newer one; lookups take only the short lock. Shared, so that a
        // reader that goes away while its slot is being read does not take the lock with it.
        std::shared_ptr<std::mutex> fill = std::make_shared<std::mutex>();
        bool present = false;
        bool determinable = true;
        CTokenState record;
        CK_TOKEN_INFO tokenInfo{}; // as last read, to notice changes when polling
    };

    // A slot's fill lock; empty for a slot the monitor does not know.
    struct FillLock {
        std::shared_ptr<std::mutex> mutex;
        std::unique_lock<std::mutex> lock;
    };

    CK_FUNCTION_LIST_PTR Functions() const;
    bool StopRequested() const;
    void ReportEnd(CK_RV rv);
    void ReportWait(CK_RV rv);
    bool ModuleFailed(CK_RV& rv) const;
    void EnumerateSlots();
    bool AddSlot(CK_SLOT_ID slot);
    void MonitorLoop();
    std::vector<CK_SLOT_ID> InitialChanges(CK_RV& rv);
    void ProcessChangedSlots(const std::vector<CK_SLOT_ID>& changed);
    bool ReadSlot(CK_SLOT_ID slot);
    void ReadToken(CK_SLOT_ID slot);
    CK_RV WaitForChange(std::vector<CK_SLOT_ID>& changed);
    CK_RV PollForChanges(std::vector<CK_SLOT_ID>& changed);
    void StartLooks();
    void StopLooks();
    void RunLooks();
    void LookAtTokens();
    std::optional<CTokenState> RefreshRecord(CK_SLOT_ID slot);
    bool TokenDiffers(CK_SLOT_ID slot, bool present, const CK_TOKEN_INFO& info) const;
    void SignalEnd();
    FillLock LockFill(CK_SLOT_ID slot) const;
    std::shared_ptr<std::mutex> FillMutex(CK_SLOT_ID slot) const;
    bool IsListed(CK_SLOT_ID slot) const;
    void ForgetSlot(CK_SLOT_ID slot);
    void PostChange(CK_SLOT_ID slot) const;
    std::optional<CK_SLOT_ID> FindSlotBySerial(const CByteBuffer& serial) const;
    std::vector<CK_SLOT_ID> KnownSlots() const;

    wxEvtHandler* m_owner;
    wxMutex* m_applicationMutex;
    wxCondition* m_applicationCondition;
    ITokenChooser* m_chooser = nullptr;

    mutable std::recursive_mutex m_mutex;
    std::vector<CK_SLOT_ID> m_slots; // in the module's order
    std::map<CK_SLOT_ID, SlotEntry> m_entries;

    mutable std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    bool m_polling = false;
    // Beside the module's slot-event wait, a thread looks at the tokens when asked (RequestLook);
    // it ends with the wait, before the monitor signals its end.
    std::thread m_looks;
    bool m_lookWanted = false;
    bool m_looksEnding = false;
    std::chrono::milliseconds m_pollInterval{std::chrono::seconds(1)};
    std::atomic<bool> m_ended{false};
    std::atomic<CK_RV> m_failure{CKR_OK};
    std::atomic<CK_RV> m_waitFailure{CKR_OK};
};
