#include "core/SerialisedModuleCalls.h"

#include <atomic>
#include <mutex>
#include <string>
#include <tuple>

#include "core/ModuleCleanUps.h"

namespace {

std::atomic<CK_FUNCTION_LIST_PTR> g_module {nullptr};
// Held for the length of one call into the module.
std::mutex g_calls;
CK_FUNCTION_LIST g_serialised {};

template <typename Entry, Entry CK_FUNCTION_LIST::*Member>
struct CGate;

template <typename... Args, CK_RV (*CK_FUNCTION_LIST::*Member)(Args...)>
struct CGate<CK_RV (*)(Args...), Member> {
    static CK_RV Serialised(Args... args)
    {
        CK_FUNCTION_LIST_PTR module = g_module.load();
        if (!module)
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        const std::lock_guard<std::mutex> lock(g_calls);
        return (module->*Member)(args...);
    }

    static CK_RV Unserialised(Args... args)
    {
        CK_FUNCTION_LIST_PTR module = g_module.load();
        return module ? (module->*Member)(args...) : CKR_CRYPTOKI_NOT_INITIALIZED;
    }

    // A call without a PIN waits for the token's keypad or sensor, as long as the user takes.
    template <size_t PinIndex, size_t... More>
    static CK_RV UnlessPinPad(Args... args)
    {
        const auto pins = std::make_tuple(args...);
        const bool pinPad = std::get<PinIndex>(pins) == nullptr || ((std::get<More>(pins) == nullptr) || ...);
        return pinPad ? Unserialised(args...) : Serialised(args...);
    }

    // A login or an initialisation made while a logout left to a clean-up thread is still to
    // come would be logged out by it, or refused: it waits for those first, holding no call.
    template <CK_RV (*Call)(Args...)>
    static CK_RV AfterCleanUps(Args... args)
    {
        CModuleCleanUps::Await();
        return Call(args...);
    }
};

// An entry the module lacks stays null in the program's list too.
template <typename Entry>
void Route(Entry& entry, Entry moduleEntry, bool serialise, Entry gated, Entry passed)
{
    entry = !moduleEntry ? nullptr : serialise ? gated : passed;
}

#define KESTROVA_GATE(name) CGate<decltype(CK_FUNCTION_LIST::name), &CK_FUNCTION_LIST::name>
#define KESTROVA_ROUTE(name, ...) \
    Route(g_serialised.name, module->name, serialise, KESTROVA_GATE(name)::__VA_ARGS__, KESTROVA_GATE(name)::Unserialised)
#define KESTROVA_SERIALISE(name) KESTROVA_ROUTE(name, Serialised)
#define KESTROVA_ROUTE_AFTER_CLEAN_UPS(name, ...)                                                            \
    Route(g_serialised.name, module->name, serialise,                                                       \
          KESTROVA_GATE(name)::AfterCleanUps<KESTROVA_GATE(name)::__VA_ARGS__>,                             \
          KESTROVA_GATE(name)::AfterCleanUps<KESTROVA_GATE(name)::Unserialised>)

// The product's own module is made to take calls from several threads at once, and keeps its
// speed; any other module may not be, whatever it says.
bool TakesCallsAtOnce(CK_FUNCTION_LIST_PTR module)
{
    static const std::string kOwnMaker = "Holvenar";
    CK_INFO info {};
    if (!module->C_GetInfo || module->C_GetInfo(&info) != CKR_OK)
        return false;
    const std::string maker(reinterpret_cast<const char*>(info.manufacturerID), sizeof info.manufacturerID);
    return maker.compare(0, kOwnMaker.size(), kOwnMaker) == 0 &&
           maker.find_first_not_of(' ', kOwnMaker.size()) == std::string::npos;
}

void FillSerialisedList(CK_FUNCTION_LIST_PTR module)
{
    const bool serialise = !TakesCallsAtOnce(module);
    g_serialised.version = module->version;
    KESTROVA_SERIALISE(C_Initialize);
    KESTROVA_SERIALISE(C_Finalize);
    KESTROVA_SERIALISE(C_GetInfo);
    g_serialised.C_GetFunctionList = module->C_GetFunctionList;
    KESTROVA_SERIALISE(C_GetSlotList);
    KESTROVA_SERIALISE(C_GetSlotInfo);
    KESTROVA_SERIALISE(C_GetTokenInfo);
    KESTROVA_SERIALISE(C_GetMechanismList);
    KESTROVA_SERIALISE(C_GetMechanismInfo);
    KESTROVA_SERIALISE(C_OpenSession);
    KESTROVA_SERIALISE(C_CloseSession);
    KESTROVA_SERIALISE(C_CloseAllSessions);
    KESTROVA_SERIALISE(C_GetSessionInfo);
    KESTROVA_SERIALISE(C_GetOperationState);
    KESTROVA_SERIALISE(C_SetOperationState);
    KESTROVA_SERIALISE(C_Logout);
    KESTROVA_SERIALISE(C_CreateObject);
    KESTROVA_SERIALISE(C_CopyObject);
    KESTROVA_SERIALISE(C_DestroyObject);
    KESTROVA_SERIALISE(C_GetObjectSize);
    KESTROVA_SERIALISE(C_GetAttributeValue);
    KESTROVA_SERIALISE(C_SetAttributeValue);
    KESTROVA_SERIALISE(C_FindObjectsInit);
    KESTROVA_SERIALISE(C_FindObjects);
    KESTROVA_SERIALISE(C_FindObjectsFinal);
    KESTROVA_SERIALISE(C_EncryptInit);
    KESTROVA_SERIALISE(C_Encrypt);
    KESTROVA_SERIALISE(C_EncryptUpdate);
    KESTROVA_SERIALISE(C_EncryptFinal);
    KESTROVA_SERIALISE(C_DecryptInit);
    KESTROVA_SERIALISE(C_Decrypt);
    KESTROVA_SERIALISE(C_DecryptUpdate);
    KESTROVA_SERIALISE(C_DecryptFinal);
    KESTROVA_SERIALISE(C_DigestInit);
    KESTROVA_SERIALISE(C_Digest);
    KESTROVA_SERIALISE(C_DigestUpdate);
    KESTROVA_SERIALISE(C_DigestKey);
    KESTROVA_SERIALISE(C_DigestFinal);
    KESTROVA_SERIALISE(C_SignInit);
    KESTROVA_SERIALISE(C_Sign);
    KESTROVA_SERIALISE(C_SignUpdate);
    KESTROVA_SERIALISE(C_SignFinal);
    KESTROVA_SERIALISE(C_SignRecoverInit);
    KESTROVA_SERIALISE(C_SignRecover);
    KESTROVA_SERIALISE(C_VerifyInit);
    KESTROVA_SERIALISE(C_Verify);
    KESTROVA_SERIALISE(C_VerifyUpdate);
    KESTROVA_SERIALISE(C_VerifyFinal);
    KESTROVA_SERIALISE(C_VerifyRecoverInit);
    KESTROVA_SERIALISE(C_VerifyRecover);
    KESTROVA_SERIALISE(C_DigestEncryptUpdate);
    KESTROVA_SERIALISE(C_DecryptDigestUpdate);
    KESTROVA_SERIALISE(C_SignEncryptUpdate);
    KESTROVA_SERIALISE(C_DecryptVerifyUpdate);
    KESTROVA_SERIALISE(C_GenerateKey);
    KESTROVA_SERIALISE(C_GenerateKeyPair);
    KESTROVA_SERIALISE(C_WrapKey);
    KESTROVA_SERIALISE(C_UnwrapKey);
    KESTROVA_SERIALISE(C_DeriveKey);
    KESTROVA_SERIALISE(C_SeedRandom);
    KESTROVA_SERIALISE(C_GenerateRandom);
    KESTROVA_SERIALISE(C_GetFunctionStatus);
    KESTROVA_SERIALISE(C_CancelFunction);
    // Waits for the user or for an event, holding nothing another thread needs.
    KESTROVA_ROUTE(C_WaitForSlotEvent, Unserialised);
    KESTROVA_ROUTE_AFTER_CLEAN_UPS(C_Login, UnlessPinPad<2>);
    KESTROVA_ROUTE_AFTER_CLEAN_UPS(C_InitToken, UnlessPinPad<1>);
    KESTROVA_ROUTE(C_InitPIN, UnlessPinPad<1>);
    KESTROVA_ROUTE(C_SetPIN, UnlessPinPad<1, 3>);
}

#undef KESTROVA_ROUTE_AFTER_CLEAN_UPS
#undef KESTROVA_SERIALISE
#undef KESTROVA_ROUTE
#undef KESTROVA_GATE

}  // namespace

CK_FUNCTION_LIST_PTR CSerialisedModuleCalls::Wrap(CK_FUNCTION_LIST_PTR module)
{
    if (!module)
        return nullptr;
    // Only one module is loaded at a time; the list is filled before any thread can use it.
    if (g_module.load() != module) {
        FillSerialisedList(module);
        g_module = module;
    }
    return &g_serialised;
}

void CSerialisedModuleCalls::Release()
{
    g_module = nullptr;
}
