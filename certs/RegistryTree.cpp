#include "certs/RegistryTree.h"

#include "core/RegistryChanges.h"

bool DeleteRegistryTree(HKEY parent, const wxString& name)
{
    // One write: the tree goes as a whole or stays as it was.
    CRegistryChanges changes(parent);
    changes.DeleteTree(name);
    return changes.Apply() == ERROR_SUCCESS;
}
