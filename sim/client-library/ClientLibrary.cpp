// Stand-in for the client library whose only use to the program is cleaning its certificate
// cache: a PKCS #11 library without slots plus DVL_CleanCertificateCache. Every call is
// written to "client-library.log" in the machine root's sim folder, so tests see what the
// program called. One source makes every variant the program must cope with; the build
// chooses one with the CLIENT_* definitions.
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include <p11-kit/pkcs11.h>

#include "certs/RegistryTree.h"
#include "platform/Paths.h"
#include "sim/StandInFunctionList.h"

namespace {

std::mutex g_mutex;
bool g_initialised = false;

void Log(const std::string& call, CK_RV rv)
{
    std::ofstream log(platform::MachineRoot() + "/sim/client-library.log", std::ios::app);
    log << call << ' ' << rv << '\n';
}

// A result a test asks for through the environment, or CKR_OK.
CK_RV ResultAskedFor(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr ? std::strtoul(value, nullptr, 0) : CKR_OK;
}

// Left out of the variant whose list has no C_Initialize.
[[maybe_unused]] CK_RV Initialize(CK_VOID_PTR)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    CK_RV rv = ResultAskedFor("KESTROVA_CLIENT_INITIALIZE_RESULT");
    if (rv == CKR_OK && g_initialised)
        rv = CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (rv == CKR_OK)
        g_initialised = true;
    Log("C_Initialize", rv);
    return rv;
}

CK_RV Finalize(CK_VOID_PTR reserved)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    CK_RV rv = CKR_OK;
    if (reserved != nullptr)
        rv = CKR_ARGUMENTS_BAD;
    else if (!g_initialised)
        rv = CKR_CRYPTOKI_NOT_INITIALIZED;
    else
        g_initialised = false;
    Log("C_Finalize", rv);
    return rv;
}

CK_RV GetInfo(CK_INFO_PTR info)
{
    if (info == nullptr)
        return CKR_ARGUMENTS_BAD;
    *info = CK_INFO{};
    info->cryptokiVersion = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
    return CKR_OK;
}

CK_RV GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR, CK_ULONG_PTR count)
{
    if (count == nullptr)
        return CKR_ARGUMENTS_BAD;
    *count = 0;
    return CKR_OK;
}

CK_RV GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

CK_FUNCTION_LIST BuildFunctionList()
{
    CK_FUNCTION_LIST list = sim::UnsupportedFunctionList();
#ifndef CLIENT_NULL_INITIALIZE
    list.C_Initialize = Initialize;
#else
    list.C_Initialize = nullptr;
#endif
    list.C_Finalize = Finalize;
    list.C_GetInfo = GetInfo;
    list.C_GetSlotList = GetSlotList;
    list.C_GetFunctionList = GetFunctionList;
    return list;
}

CK_RV GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    // The variant that hands out no list still builds it, as the others do.
    [[maybe_unused]] static CK_FUNCTION_LIST functions = BuildFunctionList();
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
#ifdef CLIENT_NULL_LIST
    *list = nullptr;
#else
    *list = &functions;
#endif
    Log("C_GetFunctionList", CKR_OK);
    return CKR_OK;
}

}  // namespace

#ifndef CLIENT_WITHOUT_FUNCTION_LIST
extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    return GetFunctionList(list);
}
#endif

#ifndef CLIENT_WITHOUT_CLEAN
// Cleans the current user's cache only, unlike the program's own fallback, which cleans the
// default user's too: a test tells the two apart by what is left.
extern "C" __attribute__((visibility("default"))) CK_RV DVL_CleanCertificateCache()
{
    CK_RV rv = ResultAskedFor("KESTROVA_CLIENT_CLEAN_RESULT");
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (rv == CKR_OK && !g_initialised)
            rv = CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    if (rv == CKR_OK) {
        HKEY key = nullptr;
        if (OpenRegistryKey(HKEY_CURRENT_USER, "Software\\Holvenar\\Kestrova\\2.0", KEY_ALL_ACCESS, &key) ==
            ERROR_SUCCESS) {
            if (!DeleteRegistryTree(key, "Cache"))
                rv = CKR_FUNCTION_FAILED;
            CloseRegistryKey(key);
        }
    }
    Log("DVL_CleanCertificateCache", rv);
    return rv;
}
#endif
