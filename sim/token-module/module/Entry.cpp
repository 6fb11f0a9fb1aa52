// The module's entry points: the standard function list, each entry guarded so that no
// exception ever leaves the module.
#include <new>

#include <p11-kit/pkcs11.h>

#include "sim/StandInFunctionList.h"
#include "sim/token-module/module/SimModule.h"

namespace {

using sim::CSimModule;

// Every entry runs inside this, so an exception becomes a return code and never crosses the C
// boundary: bad_alloc gives CKR_HOST_MEMORY and any other exception gives CKR_GENERAL_ERROR.
template <typename Call>
CK_RV Guard(Call&& call)
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

// Defines an entry named like the standard call without its C_ prefix. The entry hands its
// arguments to the module member of the same name, with no scripted fault and no store moment.
#define KV_FORWARD(name, params, args) \
    CK_RV name params { return Guard([&] { return CSimModule::Instance().name args; }); }

// The calls on one token, whose answer a test may script (kestrova-sim fail): the first
// argument, a, names the session or the slot. Each looks at the store's notices once.
#define KV_SCRIPTED(name, kind, params, args)                                       \
    CK_RV name params                                                                \
    {                                                                                \
        return Guard([&] {                                                           \
            const sim::CStoreChanges::Moment moment;                                 \
            CSimModule& module = CSimModule::Instance();                             \
            if (const CK_RV fault = module.kind##Fault("C_" #name, a); fault != CKR_OK) \
                return fault;                                                        \
            return module.name args;                                                 \
        });                                                                          \
    }
// The "Slot" kind pastes into SlotFault, which is looked up with the slot id given as the call's
// first argument.
#define KV_SLOT_CALL(name, params, args) KV_SCRIPTED(name, Slot, params, args)
// The "Session" kind pastes into SessionFault, which is looked up with the session handle.
#define KV_SESSION_CALL(name, params, args) KV_SCRIPTED(name, Session, params, args)

// Initialize, Finalize, GetInfo, GetSlotList and WaitForSlotEvent are only forwarded, so a test
// cannot script a fault for them.
KV_FORWARD(Initialize, (CK_VOID_PTR a), (a))
KV_FORWARD(Finalize, (CK_VOID_PTR a), (a))
KV_FORWARD(GetInfo, (CK_INFO_PTR a), (a))
KV_FORWARD(GetSlotList, (CK_BBOOL a, CK_SLOT_ID_PTR b, CK_ULONG_PTR c), (a, b, c))
KV_SLOT_CALL(GetSlotInfo, (CK_SLOT_ID a, CK_SLOT_INFO_PTR b), (a, b))
KV_SLOT_CALL(GetTokenInfo, (CK_SLOT_ID a, CK_TOKEN_INFO_PTR b), (a, b))
KV_SLOT_CALL(GetMechanismList, (CK_SLOT_ID a, CK_MECHANISM_TYPE_PTR b, CK_ULONG_PTR c), (a, b, c))
KV_SLOT_CALL(GetMechanismInfo, (CK_SLOT_ID a, CK_MECHANISM_TYPE b, CK_MECHANISM_INFO_PTR c), (a, b, c))
KV_SLOT_CALL(InitToken, (CK_SLOT_ID a, CK_UTF8CHAR_PTR b, CK_ULONG c, CK_UTF8CHAR_PTR d), (a, b, c, d))
KV_SESSION_CALL(InitPIN, (CK_SESSION_HANDLE a, CK_UTF8CHAR_PTR b, CK_ULONG c), (a, b, c))
KV_SESSION_CALL(SetPIN, (CK_SESSION_HANDLE a, CK_UTF8CHAR_PTR b, CK_ULONG c, CK_UTF8CHAR_PTR d, CK_ULONG e),
                (a, b, c, d, e))
KV_SLOT_CALL(OpenSession, (CK_SLOT_ID a, CK_FLAGS b, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR e), (a, b, e))
KV_SESSION_CALL(CloseSession, (CK_SESSION_HANDLE a), (a))
KV_SLOT_CALL(CloseAllSessions, (CK_SLOT_ID a), (a))
KV_SESSION_CALL(GetSessionInfo, (CK_SESSION_HANDLE a, CK_SESSION_INFO_PTR b), (a, b))
KV_SESSION_CALL(Login, (CK_SESSION_HANDLE a, CK_USER_TYPE b, CK_UTF8CHAR_PTR c, CK_ULONG d), (a, b, c, d))
KV_SESSION_CALL(Logout, (CK_SESSION_HANDLE a), (a))
KV_SESSION_CALL(CreateObject, (CK_SESSION_HANDLE a, CK_ATTRIBUTE_PTR b, CK_ULONG c, CK_OBJECT_HANDLE_PTR d),
                (a, b, c, d))
KV_SESSION_CALL(DestroyObject, (CK_SESSION_HANDLE a, CK_OBJECT_HANDLE b), (a, b))
KV_SESSION_CALL(GetAttributeValue, (CK_SESSION_HANDLE a, CK_OBJECT_HANDLE b, CK_ATTRIBUTE_PTR c, CK_ULONG d),
                (a, b, c, d))
KV_SESSION_CALL(SetAttributeValue, (CK_SESSION_HANDLE a, CK_OBJECT_HANDLE b, CK_ATTRIBUTE_PTR c, CK_ULONG d),
                (a, b, c, d))
KV_SESSION_CALL(FindObjectsInit, (CK_SESSION_HANDLE a, CK_ATTRIBUTE_PTR b, CK_ULONG c), (a, b, c))
KV_SESSION_CALL(FindObjects, (CK_SESSION_HANDLE a, CK_OBJECT_HANDLE_PTR b, CK_ULONG c, CK_ULONG_PTR d), (a, b, c, d))
KV_SESSION_CALL(FindObjectsFinal, (CK_SESSION_HANDLE a), (a))
KV_FORWARD(WaitForSlotEvent, (CK_FLAGS a, CK_SLOT_ID_PTR b, CK_VOID_PTR c), (a, b, c))

#undef KV_FORWARD
#undef KV_SCRIPTED
#undef KV_SLOT_CALL
#undef KV_SESSION_CALL

CK_FUNCTION_LIST BuildFunctionList()
{
    // Cryptographic operations and the other standard calls the card does not offer stay
    // unsupported.
    CK_FUNCTION_LIST list = sim::UnsupportedFunctionList();
// Overwrites the unsupported default in the C_ field with the local entry of the same name.
#define KV_ENTRY(name) list.C_##name = name
    KV_ENTRY(Initialize);
    KV_ENTRY(Finalize);
    KV_ENTRY(GetInfo);
    // Set by hand because the exported function carries the C_ prefix itself, unlike the local
    // entries.
    list.C_GetFunctionList = C_GetFunctionList;
    KV_ENTRY(GetSlotList);
    KV_ENTRY(GetSlotInfo);
    KV_ENTRY(GetTokenInfo);
    KV_ENTRY(GetMechanismList);
    KV_ENTRY(GetMechanismInfo);
    KV_ENTRY(InitToken);
    KV_ENTRY(InitPIN);
    KV_ENTRY(SetPIN);
    KV_ENTRY(OpenSession);
    KV_ENTRY(CloseSession);
    KV_ENTRY(CloseAllSessions);
    KV_ENTRY(GetSessionInfo);
    KV_ENTRY(Login);
    KV_ENTRY(Logout);
    KV_ENTRY(CreateObject);
    KV_ENTRY(DestroyObject);
    KV_ENTRY(GetAttributeValue);
    KV_ENTRY(SetAttributeValue);
    KV_ENTRY(FindObjectsInit);
    KV_ENTRY(FindObjects);
    KV_ENTRY(FindObjectsFinal);
    // The two legacy calls of parallel sessions, which the standard answers so.
    list.C_GetFunctionStatus = &sim::FixedAnswer<CKR_FUNCTION_NOT_PARALLEL, decltype(list.C_GetFunctionStatus)>::Call;
    list.C_CancelFunction = &sim::FixedAnswer<CKR_FUNCTION_NOT_PARALLEL, decltype(list.C_CancelFunction)>::Call;
    KV_ENTRY(WaitForSlotEvent);
#undef KV_ENTRY
    // Returned by value; the caller keeps the one copy that applications point at.
    return list;
}

}  // namespace

// Default visibility keeps this symbol exported from the shared library, so a loader can find it
// by name.
extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    // Built once, on the first call. The language makes this initialisation safe across threads,
    // and every caller gets the same table address.
    static CK_FUNCTION_LIST functions = BuildFunctionList();
    // A null argument is refused, but the table has still been built by then.
    if (!list)
        return CKR_ARGUMENTS_BAD;
    *list = &functions;
    return CKR_OK;
}
