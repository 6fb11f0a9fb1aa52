/* A PKCS #11 module that initialises and then fails every call: a token module whose service has
 * gone away after the program loaded it. */
#include <p11-kit/pkcs11.h>

/* Initialize and Finalize succeed, so the module can be loaded and unloaded; every query after
   that returns CKR_GENERAL_ERROR. */
static CK_RV Initialize(CK_VOID_PTR args)
{
    (void)args;
    return CKR_OK;
}

static CK_RV Finalize(CK_VOID_PTR reserved)
{
    (void)reserved;
    return CKR_OK;
}

static CK_RV GetInfo(CK_INFO_PTR info)
{
    (void)info;
    return CKR_GENERAL_ERROR;
}

/* The count is left untouched, so a caller sees only the error and no slot list. */
static CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count)
{
    (void)tokenPresent;
    (void)slots;
    (void)count;
    return CKR_GENERAL_ERROR;
}

static CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info)
{
    (void)slot;
    (void)info;
    return CKR_GENERAL_ERROR;
}

static CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info)
{
    (void)slot;
    (void)info;
    return CKR_GENERAL_ERROR;
}

/* Waiting fails at once instead of blocking, so a slot-event loop gets an error on each call. */
static CK_RV WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved)
{
    (void)flags;
    (void)slot;
    (void)reserved;
    return CKR_GENERAL_ERROR;
}

/* Members not named in this initialiser are zero, so their entries are null pointers. */
static CK_FUNCTION_LIST functions = {
    .version = {2, 40},
    .C_Initialize = Initialize,
    .C_Finalize = Finalize,
    .C_GetInfo = GetInfo,
    .C_GetSlotList = GetSlotList,
    .C_GetSlotInfo = GetSlotInfo,
    .C_GetTokenInfo = GetTokenInfo,
    .C_WaitForSlotEvent = WaitForSlotEvent,
};

/* Each call hands out the same static list, version 2.40. */
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    *list = &functions;
    return CKR_OK;
}
