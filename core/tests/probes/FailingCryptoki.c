/* A PKCS #11 module for the module loader's tests whose initialisation always fails. */
#include <p11-kit/pkcs11.h>

static CK_RV FailInitialize(CK_VOID_PTR args)
{
    (void)args;
    return CKR_GENERAL_ERROR;
}

static CK_FUNCTION_LIST functions = {.version = {2, 40}, .C_Initialize = FailInitialize};

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    *list = &functions;
    return CKR_OK;
}
