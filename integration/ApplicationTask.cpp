#include "integration/ApplicationTask.h"

CApplicationTask::CApplicationTask(const wxString& launchPath, const wxString& parameters, bool closeOnRemove,
                                   int32_t priority)
    : m_launchPath(launchPath), m_parameters(parameters), m_closeOnRemove(closeOnRemove), m_priority(priority)
{
}

bool CApplicationTask::Save(Regwrapper::CRegistryKey& key) const
{
    return key.WriteString("Type", "Application") && key.WriteString("Launch", m_launchPath) &&
           key.WriteString("Parameters", m_parameters) && key.WriteDword("Priority", static_cast<uint32_t>(m_priority)) &&
           key.WriteDword("CloseOnRemove", m_closeOnRemove ? 1 : 0);
}
