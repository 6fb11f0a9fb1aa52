/*
 * Lists every task stored under the two task keys, filling the list rows and m_taskKeyPaths in the
 * same order so that a row index finds its task's key path. RefreshTaskList rebuilds both after
 * each add or remove and checks again whether the keys can be written. A click on a check box
 * writes the task's "Enabled" value at once, or puts the mark back when the write fails. m_filling
 * marks the check events the list raises while it is being filled, so that they write nothing;
 * closing saves the window state and updates the certificate-registration helper.
 */
#include "integration/TaskManagementDialog.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "core/RegistryChanges.h"
#include "core/RegistryKey.h"
#include "integration/AddTaskWizard.h"
#include "integration/CertRegHelper.h"
#include "integration/TaskRegistry.h"
#include "platform/TextEncoding.h"
#include "shell/ListColumns.h"
#include "shell/ListSelection.h"
#include "shell/MessageHelpers.h"

namespace {

// The task keys are created on the first opening by a user who may write them. Why the user
// may not, empty when the keys can be written; a registry another program holds for a moment
// is no reason to refuse every change until the dialog is opened again.
wxString ReadOnlyReason()
{
    // Creating both keys in one change set is the test of write access: the result of Apply alone
    // decides the reason.
    CRegistryChanges changes(HKEY_LOCAL_MACHINE);
    changes.CreateKey(kAllCardsTasksKey);
    changes.CreateKey(kSpecificCardsTasksKey);
    const uint32_t result = changes.Apply();
    return result == ERROR_SUCCESS || result == platform::kRegistryBusy ? wxString() : RegistryFailureText(result);
}

}  // namespace

wxBEGIN_EVENT_TABLE(CTaskManagementDialog, wxDialog)
    EVT_BUTTON(ID_ADD_TASK, CTaskManagementDialog::OnAdd)
    EVT_BUTTON(ID_REMOVE_TASK, CTaskManagementDialog::OnRemove)
    EVT_LIST_ITEM_SELECTED(ID_TASK_LIST, CTaskManagementDialog::OnSelected)
    EVT_LIST_ITEM_DESELECTED(ID_TASK_LIST, CTaskManagementDialog::OnDeselected)
    EVT_LIST_ITEM_CHECKED(ID_TASK_LIST, CTaskManagementDialog::OnChecked)
    EVT_LIST_ITEM_UNCHECKED(ID_TASK_LIST, CTaskManagementDialog::OnUnchecked)
wxEND_EVENT_TABLE()

CTaskManagementDialog::CTaskManagementDialog(wxWindow* parent, CTokenMonitor* tokenMonitor)
    : wxDialog(parent, wxID_ANY, _("Manage Tasks"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      CWindowStateRecorder(_("Manage tasks")),
      m_tokenMonitor(tokenMonitor)
{
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Tasks"));
    wxWindow* box = group->GetStaticBox();
    const wxSize listSize(ScaledWidth(*box, 625), 250);
    m_list = new wxListCtrl(box, ID_TASK_LIST, wxDefaultPosition, listSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_SORT_HEADER | wxBORDER_SIMPLE);
    // The minimum size keeps the list from shrinking below listSize when the dialog is resized;
    // ShowReadOnlyNote also wraps the note to this width.
    m_list->SetMinSize(listSize);
    m_list->EnableCheckBoxes();
    AppendListColumns(*m_list, {{_("Task description"), 275},
                                {_("Task type"), 100},
                                {_("Token label") + "*", 125},
                                {_("Token serial number") + "*", 125}});
    m_add = new wxButton(box, ID_ADD_TASK, _("&Add Task..."));
    m_remove = new wxButton(box, ID_REMOVE_TASK, _("&Remove Task"));
    // Nothing is selected yet: OnSelected enables Remove once a row is.
    m_remove->Disable();
    // Created empty and hidden; ShowReadOnlyNote fills and shows it only when RefreshTaskList
    // finds a reason.
    m_readOnlyNote = new wxStaticText(box, wxID_ANY, wxString());
    m_readOnlyNote->Hide();

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(box, wxID_ANY, "* " + _("Only listed for token-specific tasks")), 1,
             wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(m_add, 0, wxALL, 5);
    row->Add(m_remove, 0, wxALL, 5);
    group->Add(m_list, 1, wxEXPAND | wxALL, 5);
    group->Add(m_readOnlyNote, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    group->Add(row, 0, wxEXPAND);

    auto* close = new wxButton(this, wxID_OK, _("&Close"));
    close->SetDefault();
    // Close is the only way out, and it is no yes: Escape presses it, as in every other dialog.
    SetEscapeId(wxID_OK);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(group, 1, wxEXPAND | wxALL, 5);
    column->Add(close, 0, wxALIGN_RIGHT | wxALL, 5);
    // Filled before SetSizerAndFit, so the first fit already allows for a shown read-only note;
    // GetSizer is still null here, which is why ShowReadOnlyNote checks it.
    RefreshTaskList();
    SetSizerAndFit(column);
    Centre();
    RestoreWindowState(this);
}

void CTaskManagementDialog::EndModal(int code)
{
    // The state is saved and the helper updated before the base call ends the modal loop.
    SaveWindowState(this);
    UpdateCertRegHelper();
    wxDialog::EndModal(code);
}

void CTaskManagementDialog::RefreshTaskList()
{
    // The refill below drops any selection, so Remove and the current row are reset first.
    m_remove->Disable();
    m_currentRow = -1;
    const wxString reason = ReadOnlyReason();
    // The note is relaid only when the reason differs; m_readOnlyReason starts empty, so with
    // writable keys the first refresh leaves the note hidden and untouched.
    const bool changed = reason != m_readOnlyReason;
    m_readOnlyReason = reason;
    m_add->Enable(!IsReadOnly());
    if (changed)
        ShowReadOnlyNote();

    // ReadTask's CheckItem calls raise check events; m_filling makes WriteEnabled ignore them.
    m_filling = true;
    // Paths and rows are emptied together so their indices stay aligned.
    m_taskKeyPaths.clear();
    m_list->DeleteAllItems();
    if (const Regwrapper::CRegistryKeyHandle all =
            Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, kAllCardsTasksKey, KEY_READ))
        AddTasksFromKey(*all, wxString(), wxString(), kAllCardsTasksKey);
    AddSpecificCardTasks();
    m_filling = false;
    SelectFirstRow(*m_list);
}

void CTaskManagementDialog::ShowReadOnlyNote()
{
    // Add Task greyed out says why in the window itself, not only once a box is clicked.
    m_readOnlyNote->SetLabelText(
        IsReadOnly() ? wxString::Format(_("Tasks cannot be added or changed: %s"), m_readOnlyReason) : wxString());
    // Wrapping at the list's minimum width keeps the note no wider than the list.
    m_readOnlyNote->Wrap(m_list->GetMinSize().GetWidth());
    m_readOnlyNote->Show(IsReadOnly());
    // Resizes the dialog to the note now shown or hidden.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
}

void CTaskManagementDialog::AddSpecificCardTasks()
{
    const Regwrapper::CRegistryKeyHandle specific =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, kSpecificCardsTasksKey, KEY_READ);
    if (!specific)
        return;
    for (Regwrapper::CRegistryKeyHandle token = specific->FirstSubkey(KEY_READ); token;
         token = specific->NextSubkey(KEY_READ)) {
        wxString label, serial;
        // Each token's key name is its token key, from which the label and serial number are read
        // back.
        DecodeTokenKey(token->GetPath(), label, serial);
        // The stored path is relative to HKEY_LOCAL_MACHINE: the specific-cards key, the token
        // key, then the task name that AddTasksFromKey appends.
        AddTasksFromKey(*token, label, serial, wxString(kSpecificCardsTasksKey) + "\\" + token->GetPath());
    }
}

void CTaskManagementDialog::AddTasksFromKey(Regwrapper::CRegistryKey& key, const wxString& label,
                                            const wxString& serial, const wxString& keyPath)
{
    for (Regwrapper::CRegistryKeyHandle task = key.FirstSubkey(KEY_READ); task; task = key.NextSubkey(KEY_READ)) {
        // A path is added only when ReadTask inserted a row, so m_taskKeyPaths and the rows keep
        // the same count.
        if (ReadTask(*task, task->GetPath(), label, serial))
            m_taskKeyPaths.Add(keyPath + "\\" + task->GetPath());
    }
}

bool CTaskManagementDialog::ReadTask(Regwrapper::CRegistryKey& task, const wxString& name, const wxString& label,
                                     const wxString& serial)
{
    wxString type;
    // A key without a "Type" string gets no row and no path.
    if (!task.ReadString("Type", type))
        return false;
    // The key keeps its name byte for byte; the list shows a byte that is not UTF-8 as U+FFFD.
    const long row = m_list->InsertItem(m_list->GetItemCount(), wxString(platform::ShownText(name.ToStdWstring())));
    m_list->SetItem(row, 1, type);
    m_list->SetItem(row, 2, label);
    m_list->SetItem(row, 3, serial);
    uint32_t enabled = 1;
    // A missing "Enabled" value counts as on; only a stored 0 clears the mark, e.g. 0 unchecked, 1
    // or 5 checked.
    m_list->CheckItem(row, !task.ReadDword("Enabled", enabled) || enabled != 0);
    return true;
}

void CTaskManagementDialog::OnAdd(wxCommandEvent&)
{
    {
        // The inner scope destroys the wizard before the list is refilled.
        CAddTaskWizard wizard(this, m_tokenMonitor);
        wizard.Run();
    }
    RefreshTaskList();
}

void CTaskManagementDialog::OnRemove(wxCommandEvent&)
{
    const long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // The selected row must also have a stored path before anything is deleted.
    if (row < 0 || static_cast<size_t>(row) >= m_taskKeyPaths.size())
        return;
    if (!AskDestructiveQuestion(this, _("Are you sure you want to remove this task?")))
        return;
    // A non-zero result is a failure; the list is refilled either way, so it shows what the
    // registry now holds.
    if (const uint32_t result = DeleteRegistryKey(HKEY_LOCAL_MACHINE, m_taskKeyPaths[row], KEY_ALL_ACCESS))
        ShowError(this, wxString::Format(_("The task could not be removed: %s"), RegistryFailureText(result)));
    RefreshTaskList();
}

void CTaskManagementDialog::OnSelected(wxListEvent& event)
{
    m_remove->Enable();
    m_currentRow = event.GetIndex();
}

void CTaskManagementDialog::OnDeselected(wxListEvent&)
{
    // Remove stays enabled while any row is still selected.
    if (m_list->GetSelectedItemCount() > 0)
        return;
    m_remove->Disable();
    m_currentRow = -1;
}

void CTaskManagementDialog::OnChecked(wxListEvent& event)
{
    WriteEnabled(event.GetIndex(), true);
}

void CTaskManagementDialog::OnUnchecked(wxListEvent& event)
{
    WriteEnabled(event.GetIndex(), false);
}

void CTaskManagementDialog::WriteEnabled(long row, bool enabled)
{
    // Skips marks set while filling or by RestoreMark, and rows without a path.
    if (m_filling || row < 0 || static_cast<size_t>(row) >= m_taskKeyPaths.size())
        return;
    m_currentRow = row;
    // A known read-only reason skips the write and goes straight to putting the mark back with
    // that reason.
    wxString reason = m_readOnlyReason;
    if (reason.empty()) {
        HKEY opened = nullptr;
        uint32_t result = OpenRegistryKey(HKEY_LOCAL_MACHINE, m_taskKeyPaths[row], KEY_WRITE, &opened);
        if (result == ERROR_SUCCESS) {
            Regwrapper::CRegistryKey task(opened, m_taskKeyPaths[row]);
            task.WriteDword("Enabled", enabled ? 1 : 0);
            // A key that opens but refuses the write also ends in the failure path below.
            result = task.LastWriteResult();
        }
        if (result == ERROR_SUCCESS)
            return;
        reason = RegistryFailureText(result);
    }
    // !enabled is the mark as it was before the click.
    RestoreMark(row, !enabled);
    ShowError(this, wxString::Format(enabled ? _("The task could not be switched on: %s")
                                             : _("The task could not be switched off: %s"),
                                     reason));
}

void CTaskManagementDialog::RestoreMark(long row, bool checked)
{
    // The list cannot refuse a click on one box: the mark is put back instead.
    m_filling = true;
    m_list->CheckItem(row, checked);
    m_filling = false;
}
