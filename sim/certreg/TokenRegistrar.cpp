#include "sim/certreg/TokenRegistrar.h"

#include <vector>

#include "core/CertificateRegistration.h"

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
    m_functions = functions;
    return true;
}

void CTokenRegistrar::Run()
{
    if (!m_functions)
        return;
    RegisterPresentTokens();
    while (!m_stopping) {
        CK_SLOT_ID slot = 0;
        if (m_functions->C_WaitForSlotEvent(0, &slot, nullptr) != CKR_OK)
            return;
        RegisterSlot(slot);
    }
}

void CTokenRegistrar::Stop()
{
    if (m_stopping.exchange(true) || !m_functions)
        return;
    m_functions->C_Finalize(nullptr);
}

void CTokenRegistrar::RegisterPresentTokens()
{
    CK_ULONG count = 0;
    if (m_functions->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK)
        return;
    std::vector<CK_SLOT_ID> slots(count);
    if (count == 0 || m_functions->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK)
        return;
    slots.resize(count);
    for (const CK_SLOT_ID slot : slots)
        RegisterSlot(slot);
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
