#pragma once

#include <wx/string.h>

class CRegistryChanges;

// A task that the task runner starts when a token arrives: what the add-task wizard builds
// and stores as the values of one task key.
class CTask {
public:
    virtual ~CTask() = default;
    // Adds the writes of the task's values into the key at keyPath to changes.
    virtual void Save(CRegistryChanges& changes, const wxString& keyPath) const = 0;
};
