#pragma once

#include <cstdint>
#include <cstdio>

#include <p11-kit/pkcs11.h>

#include "core/ByteBuffer.h"

// Reads a PKCS #12 file and writes its digital IDs (an RSA private key with its
// certificate) and its CA certificates to a token, on a read-write session that the
// caller has opened and logged in. Results are 0 for success, one of the codes below, or
// a CK_RV below 0x80000000 passed on from the token.

constexpr CK_RV P12_E_NOT_IMPLEMENTED = 0x80000001UL;
constexpr CK_RV P12_E_INVALID_ARGUMENT = 0x80000002UL;
constexpr CK_RV P12_E_OUT_OF_MEMORY = 0x80000003UL;
constexpr CK_RV P12_E_CERTIFICATE_SECOND_PASSWORD = 0x80000801UL;
constexpr CK_RV P12_E_KEY_SECOND_PASSWORD = 0x80000802UL;
constexpr CK_RV P12_E_DIGITAL_ID_NOT_FOUND = 0x80000803UL;
constexpr CK_RV P12_E_SIGNER_NOT_FOUND = 0x80000804UL;
constexpr CK_RV P12_E_BUFFER_TOO_SMALL = 0x80000805UL;
constexpr CK_RV P12_E_KEY_NOT_RSA = 0x80000806UL;
constexpr CK_RV P12_E_KEY_TOO_SMALL = 0x80000807UL;
constexpr CK_RV P12_E_KEY_TOO_LARGE = 0x80000808UL;
// A private key of the file forms no digital ID: no certificate of the file carries its
// public key.
constexpr CK_RV P12_E_KEY_WITHOUT_CERTIFICATE = 0x80000809UL;
constexpr CK_RV P12_E_FILE_NOT_FOUND = 0x80001001UL;
constexpr CK_RV P12_E_FILE_OPEN = 0x80001002UL;
constexpr CK_RV P12_E_FILE_FORMAT = 0x80001003UL;
constexpr CK_RV P12_E_PASSWORD_ALREADY_SET = 0x80002001UL;
constexpr CK_RV P12_E_NO_MAC = 0x80002002UL;
constexpr CK_RV P12_E_WRONG_PASSWORD = 0x80002003UL;
constexpr CK_RV P12_E_PASSWORD_REQUIRED = 0x80003001UL;
constexpr CK_RV P12_E_CORRUPT = 0x80004001UL;

// P12ImportDigitalId flags.
constexpr uint32_t P12_IMPORT_CERTIFICATE = 0x1;
constexpr uint32_t P12_IMPORT_PRIVATE_KEY = 0x2;

// An open file: the parsed structure and the password its authentication code verified with.
struct P12ImportHandle;

// Takes a stream opened for binary reading at the start of the file and always closes it.
CK_RV P12Open(FILE* file, P12ImportHandle** handle);
CK_RV P12Close(P12ImportHandle* handle);
// The password in UTF-8, or null for none. A file exported without a password may have
// been protected with the empty text or with no password at all: for either, both are tried.
CK_RV P12SetPassword(P12ImportHandle* handle, const char* password);

CK_RV P12GetCaCertificateCount(P12ImportHandle* handle, uint32_t* count);
CK_RV P12ImportCaCertificate(P12ImportHandle* handle, int32_t index, CK_FUNCTION_LIST_PTR functions,
                             CK_SESSION_HANDLE session);

// Reading the digital IDs fails, rather than giving fewer, when part of the file cannot be
// read: a user must never be told of success while something of the file stayed behind.
CK_RV P12GetDigitalIdCount(P12ImportHandle* handle, uint32_t* count);
// The private keys of the file that form no digital ID.
CK_RV P12GetLooseKeyCount(P12ImportHandle* handle, uint32_t* count);
// Key sizes outside minimumBits..maximumBits are refused before anything is written.
CK_RV P12ImportDigitalId(P12ImportHandle* handle, int32_t index, uint32_t flags, CK_FUNCTION_LIST_PTR functions,
                         CK_SESSION_HANDLE session, const CByteBuffer& label, uint32_t minimumBits,
                         uint32_t maximumBits);
// The same, both objects labelled after the certificate.
CK_RV P12ImportDigitalIdDefaultLabel(P12ImportHandle* handle, int32_t index, uint32_t flags,
                                     CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                     uint32_t minimumBits, uint32_t maximumBits);
