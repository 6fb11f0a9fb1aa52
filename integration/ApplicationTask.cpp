/*
 * Stores an application task as typed registry values under the key path it is given.
 */
#include "integration/ApplicationTask.h"

#include "core/RegistryChanges.h"

CApplicationTask::CApplicationTask(const wxString& launchPath, const wxString& parameters, bool closeOnRemove,
                                   int32_t priority)
    : m_launchPath(launchPath), m_parameters(parameters), m_closeOnRemove(closeOnRemove), m_priority(priority)
{
}

void CApplicationTask::Save(CRegistryChanges& changes, const wxString& keyPath) const
{
    changes.SetString(keyPath, "Type", "Application");
    changes.SetString(keyPath, "Launch", m_launchPath);
    changes.SetString(keyPath, "Parameters", m_parameters);
    // The signed priority is stored bit for bit, so -1 is written as 0xFFFFFFFF.
    changes.SetDword(keyPath, "Priority", static_cast<uint32_t>(m_priority));
    changes.SetDword(keyPath, "CloseOnRemove", m_closeOnRemove ? 1 : 0);
}
