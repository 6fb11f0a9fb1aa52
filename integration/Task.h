#pragma once

#include "core/RegistryKey.h"

// A task that the task runner starts when a token arrives: what the add-task wizard builds
// and stores as the values of one task key.
class CTask {
public:
    virtual ~CTask() = default;
    // Writes the task's values into the open key; false at the first write that fails, with
    // the values after it left unwritten.
    virtual bool Save(Regwrapper::CRegistryKey& key) const = 0;
};
