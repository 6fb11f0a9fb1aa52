/*
 * Stores a plug-in task as registry values under keyPath: its type, the library to launch and its
 * priority.
 */
#include "integration/PluginTask.h"

#include "core/RegistryChanges.h"

CPluginTask::CPluginTask(const wxString& libraryPath, int32_t priority)
    : m_libraryPath(libraryPath), m_priority(priority)
{
}

void CPluginTask::Save(CRegistryChanges& changes, const wxString& keyPath) const
{
    changes.SetString(keyPath, "Type", "Plugin");
    changes.SetString(keyPath, "Launch", m_libraryPath);
    // Negative priorities wrap; -1 is stored as 0xFFFFFFFF.
    changes.SetDword(keyPath, "Priority", static_cast<uint32_t>(m_priority));
}
