#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>

#include "core/TokenAttribute.h"

// Writes an object unless the search finds one on the token already, which then counts as
// written and is left as it is. object is the one found or made; created says which. The
// result is that of the first call that fails.
CK_RV FindOrCreateObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                         const std::vector<CTokenAttribute>& search, const std::vector<CTokenAttribute>& create,
                         CK_OBJECT_HANDLE& object, bool& created);
