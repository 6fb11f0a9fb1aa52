#include "sim/certreg/TokenRegistrar.h"

#include <chrono>
#include <set>
#include <syslog.h>

#include "core/CertificateRegistration.h"
#include "core/ModuleDoor.h"
#include "core/Pkcs11ResultName.h"

namespace {

// As Trevalo's token monitor looks at a module whose wait fails.
constexpr std::chrono::milliseconds kLookInterval{1000};
// How long Stop waits for a call inside the module (a registration the store holds up) before
// the finalisation that ends the slot-event wait; a call still inside then ends the run by itself.
constexpr std::chrono::seconds kStopWait{1};

}  // namespace

CTokenRegistrar::~CTokenRegistrar()
{
    Stop();
}

bool CTokenRegistrar::Start()
{
    if (m_module.Load("quilmora.dll") != OS_OK)
        return false;
    const auto getFunctionList = m_module.Entry<CK_C_GetFunctionList>("C_GetFunctionList");
    CK_FUNCTION_LIST_PTR functions = nullptr;
    if (!getFunctionList || getFunctionList(&functions) != CKR_OK || !functions)
        return false;
    CK_C_INITIALIZE_ARGS arguments = {};
    arguments.flags = CKF_OS_LOCKING_OK;
    if (functions->C_Initialize(&arguments) != CKR_OK)
        return false;
    // Two threads call it: the run, and Stop's finalisation, which must not come under a call.
    m_functions = CModuleDoor::Open(functions);
    return true;
}

void CTokenRegistrar::Run()
{
    if (!m_functions)
        return;
    // The first look finds every token present.
    for (const CK_SLOT_ID slot : m_look.Changed(m_functions))
        RegisterSlot(slot);
    while (!m_stopping) {
        if (m_waits && WaitForSlotEvent())
            continue;
        if (!PauseBeforeLook())
            return;
        LookAtSlots();
    }
}

bool CTokenRegistrar::WaitForSlotEvent()
{
    CK_SLOT_ID slot = 0;
    const CK_RV rv = m_functions->C_WaitForSlotEvent(0, &slot, nullptr);
    // Stop's finalisation ends the wait with an error: nothing to say then.
    if (m_stopping)
        return false;
    if (rv == CKR_OK) {
        ReportWait(CKR_OK);
        RegisterSlot(slot);
        return true;
    }
    // A module without the wait is looked at in turns from the start, without a word, as the
    // monitor does.
    if (rv == CKR_FUNCTION_NOT_SUPPORTED)
        m_waits = false;
    else
        ReportWait(rv);
    return false;
}

bool CTokenRegistrar::PauseBeforeLook()
{
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    return !m_pause.wait_for(lock, kLookInterval, [this] { return m_stopping.load(); });
}

// The events the module still reports without blocking come first: they tell of a token taken
// out and put back between two looks, which the slots' state alone does not. A module that
// reports none that way is told by the look at the slots.
void CTokenRegistrar::LookAtSlots()
{
    std::set<CK_SLOT_ID> changed;
    CK_SLOT_ID slot = 0;
    while (!m_stopping && m_functions->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr) == CKR_OK &&
           changed.insert(slot).second) {
    }
    for (const CK_SLOT_ID looked : m_look.Changed(m_functions))
        changed.insert(looked);
    for (const CK_SLOT_ID registered : changed) {
        if (m_stopping)
            return;
        RegisterSlot(registered);
    }
}

// The program runs in the background, its standard error going nowhere: an administrator who
// wonders why certificates come late or not at all reads it in the system log.
void CTokenRegistrar::ReportWait(CK_RV rv)
{
    if (rv == m_waitFailure)
        return;
    m_waitFailure = rv;
    if (rv != CKR_OK)
        syslog(LOG_WARNING,
               "The token module's wait for slot events failed (%s): the tokens are looked at every %ld ms instead.",
               Pkcs11ResultName(rv).utf8_str().data(), static_cast<long>(kLookInterval.count()));
    else
        syslog(LOG_NOTICE, "The token module's wait for slot events works again.");
}

void CTokenRegistrar::Stop()
{
    {
        // Under the pause's lock, so that a pause about to begin sees it.
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        if (m_stopping.exchange(true))
            return;
    }
    m_pause.notify_all();
    const auto deadline = CModuleDoor::Clock::now() + kStopWait;
    if (m_functions && CModuleDoor::Close(deadline))
        CModuleDoor::Finalize(deadline);
}

// A slot whose token went, or that holds none the module recognises, has no session to open:
// there is nothing to register.
void CTokenRegistrar::RegisterSlot(CK_SLOT_ID slot)
{
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (m_functions->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
        return;
    SendCertificateRegistrationRequest(m_functions, session);
    m_functions->C_CloseSession(session);
}
