#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>

#include "core/TokenAttribute.h"

// The entries of a template, pointing into the attributes, which must outlive them.
std::vector<CK_ATTRIBUTE> ToCkTemplate(const std::vector<CTokenAttribute>& attributes);

// Writes an object unless the search finds one on the token already, which then counts as
// written and is left as it is. object is the one found or made; created says which. The
// result is that of the first call that fails; a failed search is still ended, so that
// the session stays usable.
CK_RV FindOrCreateObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                         const std::vector<CTokenAttribute>& search, const std::vector<CTokenAttribute>& create,
                         CK_OBJECT_HANDLE& object, bool& created);
