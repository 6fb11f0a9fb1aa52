#pragma once

#include <wx/arrstr.h>
#include <wx/dialog.h>

#include "shell/WindowStateRecorder.h"

class CTokenMonitor;
class wxButton;
class wxListCtrl;
class wxListEvent;
class wxStaticText;

namespace Regwrapper {
class CRegistryKey;
}

enum {
    ID_ADD_TASK = 1900,
    ID_REMOVE_TASK = 1901,
    ID_TASK_LIST = 1902,
};

// Lists the stored tasks with a check box each that switches a task on or off, adds tasks
// through the add-task wizard and removes them. Users who may not write the task keys see
// the list read-only. Closing it starts the certificate-registration program when it is
// activated but not running, or ends it when it is no longer activated (CertRegHelper.h).
class CTaskManagementDialog : public wxDialog, public CWindowStateRecorder {
public:
    CTaskManagementDialog(wxWindow* parent, CTokenMonitor* tokenMonitor);

    void EndModal(int code) override;

    // Refills the list from the registry and decides whether it can be changed.
    void RefreshTaskList();
    bool IsReadOnly() const { return !m_readOnlyReason.empty(); }

private:
    void AddTasksFromKey(Regwrapper::CRegistryKey& key, const wxString& label, const wxString& serial,
                         const wxString& keyPath);
    bool ReadTask(Regwrapper::CRegistryKey& task, const wxString& name, const wxString& label, const wxString& serial);
    void AddSpecificCardTasks();
    void ShowReadOnlyNote();

    void OnAdd(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnSelected(wxListEvent& event);
    void OnDeselected(wxListEvent& event);
    void OnChecked(wxListEvent& event);
    void OnUnchecked(wxListEvent& event);
    void WriteEnabled(long row, bool enabled);
    // Puts a row's check mark back to what the registry holds, without writing it.
    void RestoreMark(long row, bool checked);

    wxListCtrl* m_list = nullptr;
    wxButton* m_add = nullptr;
    wxButton* m_remove = nullptr;
    // Says why the tasks cannot be changed, where they cannot; hidden otherwise.
    wxStaticText* m_readOnlyNote = nullptr;
    CTokenMonitor* m_tokenMonitor;
    long m_currentRow = -1;
    wxArrayString m_taskKeyPaths;
    // Why the task keys cannot be written (RegistryFailureText), empty when they can.
    wxString m_readOnlyReason;
    // Check marks set while the list is filled are the registry's, not the user's.
    bool m_filling = false;

    wxDECLARE_EVENT_TABLE();
};
