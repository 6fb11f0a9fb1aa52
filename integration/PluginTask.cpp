#include "integration/PluginTask.h"

CPluginTask::CPluginTask(const wxString& libraryPath, int32_t priority)
    : m_libraryPath(libraryPath), m_priority(priority)
{
}

bool CPluginTask::Save(Regwrapper::CRegistryKey& key) const
{
    return key.WriteString("Type", "Plugin") && key.WriteString("Launch", m_libraryPath) &&
           key.WriteDword("Priority", static_cast<uint32_t>(m_priority));
}
