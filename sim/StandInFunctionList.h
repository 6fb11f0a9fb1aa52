/*
 * Builds a PKCS #11 CK_FUNCTION_LIST in which each listed entry points at a function that ignores
 * its arguments and returns a fixed result. The caller gets the list by value and overwrites the
 * entries it implements. FixedAnswer's partial specialisation takes the argument types from each
 * entry's own function-pointer type, so one template yields a matching function for every entry.
 */
#pragma once

#include <p11-kit/pkcs11.h>

// What the stand-in PKCS #11 libraries share: a function list that answers every call it is
// given no function for, which each stand-in then fills with the calls it offers.
namespace sim {

// Only declared: only the specialisation below, for function pointers returning CK_RV, can be
// instantiated, so an entry of any other shape fails to compile.
template <CK_RV Result, typename Function>
struct FixedAnswer;

template <CK_RV Result, typename... Args>
struct FixedAnswer<Result, CK_RV (*)(Args...)> {
    // Its signature is exactly the entry's, so its address converts to the entry's pointer type
    // without a cast.
    static CK_RV Call(Args...) { return Result; }
};

// Every entry but C_GetFunctionList answers CKR_FUNCTION_NOT_SUPPORTED.
inline CK_FUNCTION_LIST UnsupportedFunctionList()
{
    // Value-initialisation leaves every pointer null, so any entry not set below stays null.
    CK_FUNCTION_LIST list {};
    list.version = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
// Pastes the name onto C_: KV_UNSUPPORTED(Login) sets list.C_Login to
// FixedAnswer<CKR_FUNCTION_NOT_SUPPORTED, type of list.C_Login>::Call.
#define KV_UNSUPPORTED(name) list.C_##name = &FixedAnswer<CKR_FUNCTION_NOT_SUPPORTED, decltype(list.C_##name)>::Call
    KV_UNSUPPORTED(Initialize);
    KV_UNSUPPORTED(Finalize);
    KV_UNSUPPORTED(GetInfo);
    KV_UNSUPPORTED(GetSlotList);
    KV_UNSUPPORTED(GetSlotInfo);
    KV_UNSUPPORTED(GetTokenInfo);
    KV_UNSUPPORTED(GetMechanismList);
    KV_UNSUPPORTED(GetMechanismInfo);
    KV_UNSUPPORTED(InitToken);
    KV_UNSUPPORTED(InitPIN);
    KV_UNSUPPORTED(SetPIN);
    KV_UNSUPPORTED(OpenSession);
    KV_UNSUPPORTED(CloseSession);
    KV_UNSUPPORTED(CloseAllSessions);
    KV_UNSUPPORTED(GetSessionInfo);
    KV_UNSUPPORTED(GetOperationState);
    KV_UNSUPPORTED(SetOperationState);
    KV_UNSUPPORTED(Login);
    KV_UNSUPPORTED(Logout);
    KV_UNSUPPORTED(CreateObject);
    KV_UNSUPPORTED(CopyObject);
    KV_UNSUPPORTED(DestroyObject);
    KV_UNSUPPORTED(GetObjectSize);
    KV_UNSUPPORTED(GetAttributeValue);
    KV_UNSUPPORTED(SetAttributeValue);
    KV_UNSUPPORTED(FindObjectsInit);
    KV_UNSUPPORTED(FindObjects);
    KV_UNSUPPORTED(FindObjectsFinal);
    KV_UNSUPPORTED(EncryptInit);
    KV_UNSUPPORTED(Encrypt);
    KV_UNSUPPORTED(EncryptUpdate);
    KV_UNSUPPORTED(EncryptFinal);
    KV_UNSUPPORTED(DecryptInit);
    KV_UNSUPPORTED(Decrypt);
    KV_UNSUPPORTED(DecryptUpdate);
    KV_UNSUPPORTED(DecryptFinal);
    KV_UNSUPPORTED(DigestInit);
    KV_UNSUPPORTED(Digest);
    KV_UNSUPPORTED(DigestUpdate);
    KV_UNSUPPORTED(DigestKey);
    KV_UNSUPPORTED(DigestFinal);
    KV_UNSUPPORTED(SignInit);
    KV_UNSUPPORTED(Sign);
    KV_UNSUPPORTED(SignUpdate);
    KV_UNSUPPORTED(SignFinal);
    KV_UNSUPPORTED(SignRecoverInit);
    KV_UNSUPPORTED(SignRecover);
    KV_UNSUPPORTED(VerifyInit);
    KV_UNSUPPORTED(Verify);
    KV_UNSUPPORTED(VerifyUpdate);
    KV_UNSUPPORTED(VerifyFinal);
    KV_UNSUPPORTED(VerifyRecoverInit);
    KV_UNSUPPORTED(VerifyRecover);
    KV_UNSUPPORTED(DigestEncryptUpdate);
    KV_UNSUPPORTED(DecryptDigestUpdate);
    KV_UNSUPPORTED(SignEncryptUpdate);
    KV_UNSUPPORTED(DecryptVerifyUpdate);
    KV_UNSUPPORTED(GenerateKey);
    KV_UNSUPPORTED(GenerateKeyPair);
    KV_UNSUPPORTED(WrapKey);
    KV_UNSUPPORTED(UnwrapKey);
    KV_UNSUPPORTED(DeriveKey);
    KV_UNSUPPORTED(SeedRandom);
    KV_UNSUPPORTED(GenerateRandom);
    KV_UNSUPPORTED(GetFunctionStatus);
    KV_UNSUPPORTED(CancelFunction);
    KV_UNSUPPORTED(WaitForSlotEvent);
#undef KV_UNSUPPORTED
    // Returned by value, so each caller fills its own list.
    return list;
}

}  // namespace sim
