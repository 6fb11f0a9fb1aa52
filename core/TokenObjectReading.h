#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>

#include "core/ByteBuffer.h"
#include "core/TokenAttribute.h"

// Reading the module's vendor objects (PIN objects, policies, the profile object). Their
// flags are one CK_BBOOL byte and their numbers a CK_ULONG, but some are stored as a
// single byte: the readers take whichever width the module reports.

// The first object that matches the template; found is false when there is none. The
// result is that of the first call that fails; a failed search is still ended, so that the
// session stays usable.
CK_RV SearchFirstObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                        const std::vector<CTokenAttribute>& search, CK_OBJECT_HANDLE& object, bool& found);

// The one object that matches the template. False when the search fails or finds none.
bool FindFirstObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                     const std::vector<CTokenAttribute>& search, CK_OBJECT_HANDLE& object);

// Every object that matches the template, fetched a batch at a time. The result is that of
// the first call that fails; a failed search is still ended, and objects holds what was found
// before the failure.
CK_RV FindAllObjects(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                     const std::vector<CTokenAttribute>& search, std::vector<CK_OBJECT_HANDLE>& objects);

// Small numbers and flags read in one call; false when any of them cannot be read.
bool ReadNumberAttributes(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                          const std::vector<CK_ATTRIBUTE_TYPE>& types, std::vector<CK_ULONG>& values);
bool ReadNumberAttribute(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                         CK_ATTRIBUTE_TYPE type, CK_ULONG& value);

// A byte-string value of at most maxSize bytes.
bool ReadBytesAttribute(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_TYPE type, CByteBuffer& value, CK_ULONG maxSize = 0x10000);
