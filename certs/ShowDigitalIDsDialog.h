#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/dialog.h>

#include "certs/DigitalID.h"
#include "certs/DigitalIDLookup.h"
#include "shell/ActionPermissions.h"
#include "shell/ListColumns.h"
#include "shell/TokenEventHold.h"
#include "shell/WindowStateRecorder.h"

class CThreadEvent;
class CTokenMonitor;
class CTokenState;
class wxButton;
class wxImageList;
class wxListCtrl;
class wxListEvent;

// The "Digital IDs" dialog: the personal digital IDs of the user's store with the token that
// holds each, the contents and certification path of the selected one, and the actions on it
// (transfer to a token, copy to the store, import its trust chain, delete it from its token,
// view or register a certificate, check for expiring ones). Token events (600, 601) that the
// main window passes on make it register a new token's certificates and rebuild its list; an
// event that arrives while a handler waits (a box, a prompt, a worker) is applied once the
// handler has ended, so no handler finds its record freed under it.
class CShowDigitalIDsDialog : public wxDialog, public CWindowStateRecorder, public IDigitalIDSink {
public:
    enum {
        ID_DIGITALIDS_DELETE = 1100,
        ID_DIGITALIDS_TRANSFER = 1101,
        ID_DIGITALIDS_COPY = 1102,
        ID_DIGITALIDS_IMPORT_CHAIN = 1103,
        ID_DIGITALIDS_CHECK_EXPIRY = 1104,
        ID_DIGITALIDS_VIEW = 1105,
        ID_DIGITALIDS_PERSONAL = 1106,
        ID_DIGITALIDS_PATH = 1107,
        ID_DIGITALIDS_CONTENTS = 1108,
    };

    // The parent is the main window: it receives 601 after a deletion found the PIN locked.
    CShowDigitalIDsDialog(wxWindow* mainWindow, CTokenMonitor* monitor, const ActionPermissions& permissions);
    ~CShowDigitalIDsDialog() override;

    // Whether the user gave up the scan of the stores and the tokens (or a shut-down cut it short)
    // as the dialog was made: it has nothing to show then, and is not shown.
    bool ScanGivenUp() const { return m_scanGivenUp; }

    void AddDigitalID(std::unique_ptr<CDigitalID> record) override;
    void ClearDetails();
    void ClearDigitalIDs();
    // Rebuilds the lists from the stores and the tokens.
    void Refresh();
    // The window's own repaint, which the rebuild would otherwise hide; without default
    // arguments, so that Refresh() always means the rebuild.
    void Refresh(bool eraseBackground, const wxRect* rect) override { wxDialog::Refresh(eraseBackground, rect); }
    void ShowDetails(CDigitalID& record);

    size_t GetDigitalIDCount() const { return m_records.size(); }
    CDigitalID& GetDigitalID(size_t row) const { return *m_records[row]; }

    void OnTransfer(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnImportTrustChain(wxCommandEvent& event);
    void OnCopyToSystemStore(wxCommandEvent& event);
    void OnViewCertificate(wxCommandEvent& event);
    void OnCheckExpiration(wxCommandEvent& event);
    void OnTokenEvent(CThreadEvent& event);

private:
    // The outcome of a login loop: logged in, or ended (session closed, user told).
    enum class LoginOutcome { LoggedIn, Ended, PinLocked };

    void ApplyTokenEvent(CK_SLOT_ID slot);
    void SelectPersonal(long index);
    bool HoldSelectionChange();
    void ApplyHeldSelectionChange();
    void ViewSelected();
    void CopySelectedToSystemStore();
    void CheckExpiration();
    void TransferSelected();
    void DeleteSelected();
    void ImportSelectedTrustChain();
    void BuildLayout();
    // A report list as tall as rows rows, with the dialog's small icons when asked.
    wxListCtrl* AddList(wxWindow* parent, wxSizer* sizer, int id, const std::vector<ListColumn>& columns,
                        int rows, int proportion, bool icons);
    wxButton* AddButton(wxWindow* parent, wxSizer* row, int id, const wxString& label, bool exists);
    void EnumerateAndReport(wxWindow* errorParent);
    // The monitor's read/write session on the token with that serial, opened that way.
    std::optional<CK_RV> OpenSessionBySerial(const CByteBuffer& serial, CK_SESSION_HANDLE& session);
    // Checks the trust chains of the records on the selected one's token off the GUI thread; false
    // when a shut-down cut the wait short, the records left unchecked.
    bool CheckTrustChains(const CDigitalID& selected);
    void FillContents(const CDigitalID& record);
    void FillPath(const CDigitalID& record);
    void UpdateButtons(const CDigitalID& record, bool pinUsable);
    void EnableButton(wxButton* button, bool enable);
    CDigitalID* SelectedRecord() const;
    // Asks about the action on the record; a destructive one defaults to No.
    bool ConfirmAction(const wxString& question, const CDigitalID& record, bool destructive);
    // Reads the token's state through read before and after each try; a read given up, or cut
    // short by a shut-down, ends the login without a word, the session left.
    LoginOutcome LogIn(CK_SESSION_HANDLE session, const std::function<CTokenState(CTokenMonitor&)>& read,
                       CK_SLOT_ID& lockedSlot);
    // The token's state as read makes it afresh on a thread of its own (CallModuleBehindBusyBox); nothing when
    // cut short.
    std::optional<CTokenState> ReadTokenState(std::function<CTokenState(CTokenMonitor&)> read);
    // The same under a busy box already shown.
    std::optional<CTokenState> ReadTokenStateBehindBox(std::function<CTokenState(CTokenMonitor&)> read);
    // Reads the refreshed record of the token with that serial.
    static std::function<CTokenState(CTokenMonitor&)> TokenBySerial(const CByteBuffer& serial);
    // False when the wait was cut short: given up (a close alone), or by a shut-down.
    bool CloseSession(CK_SESSION_HANDLE session, bool logOut);
    // The same without a wait, on the way out of an action whose read the user gave up (or a
    // shut-down cut short), and the dialog enabled again.
    void LeaveSession(CK_SESSION_HANDLE session, bool logOut);
    void RegisterOnToken(const CDigitalID& record);
    void RegisterNewToken(CK_SLOT_ID slot);
    void ViewRecord(const CDigitalID& record);

    void OnPersonalSelected(wxListEvent& event);
    void OnPersonalDeselected(wxListEvent& event);
    void OnPersonalActivated(wxListEvent& event);
    void OnPathSelected(wxListEvent& event);
    void OnPathDeselected(wxListEvent& event);
    void OnPathActivated(wxListEvent& event);
    void OnContentsSelected(wxListEvent& event);

    wxListCtrl* m_personal = nullptr;
    wxListCtrl* m_contents = nullptr;
    wxListCtrl* m_path = nullptr;
    wxButton* m_transfer = nullptr;
    wxButton* m_copy = nullptr;
    wxButton* m_import = nullptr;
    wxButton* m_delete = nullptr;
    wxButton* m_view = nullptr;
    wxButton* m_check = nullptr;
    std::unique_ptr<wxImageList> m_images;
    wxWindow* m_mainWindow;
    CTokenMonitor* m_monitor;
    ActionPermissions m_permissions;
    std::vector<std::unique_ptr<CDigitalID>> m_records;  // one per personal row, in row order
    int m_pathSelection = 0;
    long m_personalIndex = -1;
    // Set while the details of a selection are being gathered and shown.
    bool m_fillingDetails = false;
    bool m_scanGivenUp = false;
    bool m_selectionChangeHeld = false;
    long m_pathIndex = -1;
    std::map<CK_SLOT_ID, bool> m_slotMap;
    CTokenEventHold m_tokenEvents;

    wxDECLARE_EVENT_TABLE();
};

// Local time as "%Y-%m-%d %H:%M:%S".
wxString FormatDigitalIDDate(int64_t milliseconds);
