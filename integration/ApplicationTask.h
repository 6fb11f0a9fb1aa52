/*
 * Declares the application task: it holds the program path, its parameters, the close-on-remove
 * flag and a priority, and Save writes them out.
 */
#pragma once

#include <wx/string.h>

#include "integration/Task.h"

// A program to start, with its command-line parameters.
class CApplicationTask : public CTask {
public:
    CApplicationTask(const wxString& launchPath, const wxString& parameters, bool closeOnRemove, int32_t priority);

    void Save(CRegistryChanges& changes, const wxString& keyPath) const override;

private:
    wxString m_launchPath;
    wxString m_parameters;
    bool m_closeOnRemove;
    int32_t m_priority;
};
