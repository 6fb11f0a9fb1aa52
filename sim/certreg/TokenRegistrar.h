#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <p11-kit/pkcs11.h>

#include "core/Module.h"
#include "sim/certreg/SlotLook.h"

// The registration job of sarnevik: it asks the token module to register the certificates of
// every token present when it starts and of every slot the module then reports changed (a
// token inserted or changed), so that the user's "MY" store lists the token's digital IDs.
// A digital ID that leaves the token keeps its store entry: nothing is unregistered. Where the
// module's slot-event wait fails (its store cannot be watched, or it has no such wait), the
// slots are looked at every second instead, as Trevalo's token monitor does, and the wait is
// tried again after each look; the system log says when the wait fails and when it works again.
class CTokenRegistrar {
public:
    CTokenRegistrar() = default;
    ~CTokenRegistrar();
    CTokenRegistrar(const CTokenRegistrar&) = delete;
    CTokenRegistrar& operator=(const CTokenRegistrar&) = delete;

    // Loads and initialises the token module for use from two threads; false when it cannot,
    // and the program then only holds its events.
    bool Start();
    // Registers the tokens present, then each changed slot until Stop; on a thread of its own.
    void Run();
    // From another thread: finalising the module ends Run's blocking slot-event wait, and the
    // pause between two looks ends at once. Every call goes through the door into the module
    // (core/ModuleDoor.h): none comes after this, and the finalisation waits for those inside.
    void Stop();

private:
    // The module's wait, once; false when it failed and the slots are to be looked at instead.
    bool WaitForSlotEvent();
    // Sits out the time between two looks; false when Stop came meanwhile.
    bool PauseBeforeLook();
    void LookAtSlots();
    void ReportWait(CK_RV rv);
    void RegisterSlot(CK_SLOT_ID slot);

    CModule m_module;
    CK_FUNCTION_LIST_PTR m_functions = nullptr;
    CSlotLook m_look;
    // The wait's last failure; CKR_OK while it works, and for a module that has no such wait.
    CK_RV m_waitFailure = CKR_OK;
    bool m_waits = true;
    std::atomic<bool> m_stopping {false};
    std::mutex m_pauseMutex;
    std::condition_variable m_pause;
};
