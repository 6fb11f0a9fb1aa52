#include "certs/CertificateCache.h"

#include <p11-kit/pkcs11.h>

#include "certs/RegistryTree.h"
#include "core/Module.h"

namespace {

const char* const kClientLibrary = "ravavorered.dll";
const wxString kProductKey = "Software\\Holvenar\\Kestrova\\2.0";
const wxString kDefaultUserProductKey = ".DEFAULT\\Software\\Holvenar\\Kestrova\\2.0";
const wxString kCacheKey = "Cache";

using CleanFunction = CK_RV (*)();

// The library is initialised for the call alone. It is finalised only when this call
// initialised it: a library that was initialised already may be the product's own module
// under another name, and finalising it would pull it from under the rest of the program.
CacheCleaning CleanThroughLibrary(const CModule& library)
{
    const auto getFunctionList = library.Entry<CK_C_GetFunctionList>("C_GetFunctionList");
    const auto clean = library.Entry<CleanFunction>("DVL_CleanCertificateCache");
    CK_FUNCTION_LIST_PTR functions = nullptr;
    if (getFunctionList == nullptr || clean == nullptr || getFunctionList(&functions) != CKR_OK ||
        functions == nullptr || functions->C_Initialize == nullptr || functions->C_Finalize == nullptr)
        return {CacheCleaning::LIBRARY_INCOMPLETE, 0};

    CK_C_INITIALIZE_ARGS arguments{};
    arguments.flags = CKF_OS_LOCKING_OK;
    const CK_RV initialised = functions->C_Initialize(&arguments);
    if (initialised != CKR_OK && initialised != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        return {CacheCleaning::INITIALISE_FAILED, initialised};
    const CK_RV cleaned = clean();
    if (initialised == CKR_OK)
        functions->C_Finalize(nullptr);
    if (cleaned != CKR_OK)
        return {CacheCleaning::CLEAN_FAILED, cleaned};
    return {};
}

// Removes the cache below one user's product key. A user without that key has no cache; a key
// the caller may not open is not this user's to clean when it is allowed to be refused.
bool RemoveCacheKeys(HKEY root, const wxString& productKey, bool refusalAllowed)
{
    HKEY key = nullptr;
    const uint32_t opened = OpenRegistryKey(root, productKey, KEY_ALL_ACCESS, &key);
    if (opened == ERROR_FILE_NOT_FOUND || (refusalAllowed && opened == ERROR_ACCESS_DENIED))
        return true;
    if (opened != ERROR_SUCCESS)
        return false;
    const bool removed = DeleteRegistryTree(key, kCacheKey);
    CloseRegistryKey(key);
    return removed;
}

}  // namespace

CacheCleaning CleanCertificateCache()
{
    CModule library;
    if (library.Load(kClientLibrary) == OS_OK)
        return CleanThroughLibrary(library);
    const bool currentUser = RemoveCacheKeys(HKEY_CURRENT_USER, kProductKey, false);
    // Only an administrator may change the default user's keys; for anyone else that part is
    // expected to be refused.
    const bool defaultUser = RemoveCacheKeys(HKEY_USERS, kDefaultUserProductKey, true);
    if (!currentUser || !defaultUser)
        return {CacheCleaning::KEYS_LEFT, 0};
    return {};
}
