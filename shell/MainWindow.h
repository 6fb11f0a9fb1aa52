#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/dialog.h>
#include <wx/frame.h>

#include "shell/ActionPermissions.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainWindowRules.h"
#include "shell/WindowStateRecorder.h"

class CCloseRequestWatch;
class CCommandBusyBox;
class CMainWindow;
class CDialogTitleRoom;
class CShownInPlace;
class CModalDialogTracker;
class CThreadEvent;
class CTokenMonitor;
class CTokenState;
class CTrevalo;
class wxListCtrl;
class wxThread;
class wxIdleEvent;
class wxKeyEvent;
class wxListEvent;
class wxMenu;

// Looks whether the card in a slot's reader is registered on the system, and offers to
// report it when it is not.
using UnknownCardCheck = std::function<void(CMainWindow& window, CK_SLOT_ID slot)>;

// The program's only frame: the readers and tokens that the token monitor reports, each with
// a status text and an icon, under the menus whose commands act on the selected token.
class CMainWindow : public wxFrame, public CWindowStateRecorder {
public:
    CMainWindow(CTrevalo* application, const wxString& title, int width, int height);
    ~CMainWindow() override;

    // A command that ran a dialog calls this afterwards: a ready window is enabled again.
    void RefreshAfterOperation();
    // A command's dialog: the ready flag is cleared while it is shown, and the dialog is
    // recorded as the modal dialog when token events must reach it. Returns its end code.
    int ShowCommandDialog(wxDialog& dialog, bool receivesTokenEvents = false);
    // A command's worker thread (detached, not yet created): the window is not ready, refuses
    // to close and runs no other command until the worker posts its end (900). It is also
    // disabled unless the worker's own busy box is to do that. False, and the window given
    // back, when the thread could not be created or started.
    bool StartWorker(wxThread* worker, bool disableWindow = true);
    bool IsWorkerRunning() const { return m_workerRunning; }
    // Enables, disables and relabels the token commands for that slot's token.
    void UpdateTokenMenu(CK_SLOT_ID slot);
    void GetActionPermissions(ActionPermissions& destination) const { destination = m_permissions; }

    bool IsReady() const { return m_ready; }
    void SetReady(bool ready) { m_ready = ready; }
    CK_SLOT_ID GetSelectedSlot() const { return m_selectedSlot; }
    CTrevalo* GetApplication() const { return m_application; }
    // The token-aware dialog a command has open (null when none); token events reach it too.
    void SetModalDialog(wxWindow* dialog) { m_modalDialog = dialog; }
    void SetUnknownCardCheck(UnknownCardCheck check) { m_unknownCardCheck = std::move(check); }
    // Once the window is shown: from then on the window manager's close, which the toolkit drops
    // while the window takes no input, is heard during a long operation all the same.
    void WatchCloseRequests();

private:
    void CreateTokenList();
    void OnStartup(CThreadEvent& event);
    void RunStartupStep();
    void OnTokenAdded(CThreadEvent& event);
    void OnTokenChanged(CThreadEvent& event);
    void OnMonitorEnded(CThreadEvent& event);
    void OnMonitorPolling(CThreadEvent& event);
    void ShowLateChanges(const CTokenMonitor& monitor);
    void OnSlotsListed(CThreadEvent& event);
    void ShowReaderHint();
    void OnWorkerDone(CThreadEvent& event);
    void OnReaderNotification(CThreadEvent& event);
    void OnRowSelected(wxListEvent& event);
    void OnRowRightClick(wxListEvent& event);
    void OnRowActivated(wxListEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    void LookAtTokens();

    std::optional<CTokenState> LookUp(CK_SLOT_ID slot) const;
    long FindRow(CK_SLOT_ID slot) const;
    void ShowRow(long row, const CTokenState& record);
    void SelectRow(long row);
    void PassToModalDialog(const CThreadEvent& event);
    void ShowChangedRow(CK_SLOT_ID slot, const CTokenState& record);
    void DropRow(CK_SLOT_ID slot);
    void ShowTokenNotices(CK_SLOT_ID slot, const CTokenState& record);
    void ShowNotice(const wxString& caption, const wxString& text, long style);
    // Runs a command that reads the token first (CFeatureRegistry::AddTokenReadingCommand) behind
    // its busy box.
    void RunTokenReadingCommand(const MainWindowCommand& command);
    // True while the window may not go: a box's loop or a yield runs, and the code that
    // started it, still on the stack, may yet use the window and the token module.
    bool InsideNestedWait();
    // The window manager asked the window to close: during a long operation (a busy box up, a wait
    // in the event loop) that is a shut-down request, as a close signal is.
    void OnCloseRequest();

    CTrevalo* m_application;
    wxListCtrl* m_list = nullptr;
    // The rows' pop-up: a menu on the menu bar cannot also be a pop-up.
    std::unique_ptr<wxMenu> m_tokenPopup;
    ActionPermissions m_permissions;
    CK_SLOT_ID m_selectedSlot = 0;
    bool m_ready = false;
    bool m_slotsListed = false;
    // What the status line says while the module's slot-event wait fails; empty before.
    wxString m_lateChanges;
    // The start-up step has run (or is running): the token module is loaded for good.
    bool m_started = false;
    bool m_closing = false;
    bool m_workerRunning = false;
    // Up while a command that reads the token first has shown nothing else yet.
    std::unique_ptr<CCommandBusyBox> m_commandBox;
    // A close that could not be refused waits for the open boxes, the yields and the worker to end.
    bool m_closeRequested = false;
    std::unique_ptr<CModalDialogTracker> m_boxes;
    std::unique_ptr<CDialogTitleRoom> m_titleRoom;
    std::unique_ptr<CShownInPlace> m_shownInPlace;
    // The rows' pop-up waits for a choice in a loop of its own.
    bool m_popupShown = false;
    wxWindow* m_modalDialog = nullptr;
    UnknownCardCheck m_unknownCardCheck;
    std::map<CK_SLOT_ID, TokenNotices> m_notices;
    // The slots whose "Token locked" notice is on screen: a token taken out and put back while
    // it is gets no second one.
    std::set<CK_SLOT_ID> m_lockedNoticesOpen;
    // The state each row shows: a token that goes into an empty reader is told from one whose
    // row only fills in.
    std::map<CK_SLOT_ID, int> m_rowStates;
    std::unique_ptr<CCloseRequestWatch> m_closeWatch;
    // Up while the window itself selects a row: no choice of the user's.
    bool m_selectingRow = false;

    wxDECLARE_EVENT_TABLE();
};
