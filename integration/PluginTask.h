#pragma once

#include <wx/string.h>

#include "integration/Task.h"

// A plug-in library for the task runner to call.
class CPluginTask : public CTask {
public:
    CPluginTask(const wxString& libraryPath, int32_t priority);

    void Save(CRegistryChanges& changes, const wxString& keyPath) const override;

private:
    wxString m_libraryPath;
    int32_t m_priority;
};
