#pragma once

#include <wx/string.h>

#include "core/RegistryHelpers.h"

// Deletes the key name below parent with everything below it. True when the key is gone
// afterwards, also when it never existed; a subkey that cannot be deleted stops the deletion
// there and leaves the rest.
bool DeleteRegistryTree(HKEY parent, const wxString& name);
