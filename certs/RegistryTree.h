#pragma once

#include <wx/string.h>

#include "core/RegistryHelpers.h"

// Deletes the key name below parent with everything below it, in one write. True when the key
// is gone afterwards, also when it never existed; on a failure the whole tree stays.
bool DeleteRegistryTree(HKEY parent, const wxString& name);
