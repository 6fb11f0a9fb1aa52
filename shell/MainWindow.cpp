#include "shell/MainWindow.h"

#include <algorithm>

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/thread.h>

#include "core/CryptokiLibrary.h"
#include "core/Pkcs11ResultName.h"
#include "core/Settings.h"
#include "core/ThreadEvent.h"
#include "core/TokenMonitor.h"
#include "resources/IconResources.h"
#include "shell/BusyDialog.h"
#include "shell/CloseRequestWatch.h"
#include "shell/CommandBusyBox.h"
#include "shell/DialogTitleRoom.h"
#include "shell/EventLoopWait.h"
#include "shell/FeatureRegistry.h"
#include "shell/ListColumns.h"
#include "shell/MainMenus.h"
#include "shell/MainWindowRules.h"
#include "shell/MessageDialog.h"
#include "shell/ModalDialogTracker.h"
#include "shell/NativeWindow.h"
#include "shell/ShownInPlace.h"
#include "shell/ShutdownSignal.h"
#include "shell/SlotRefresh.h"
#include "shell/Trevalo.h"

wxBEGIN_EVENT_TABLE(CMainWindow, wxFrame)
    EVT_THREAD_MESSAGE_ID(ID_EVT_APP_STARTED, CMainWindow::OnStartup)
    EVT_THREAD_MESSAGE_ID(ID_EVT_SLOT_FOUND, CMainWindow::OnTokenAdded)
    EVT_THREAD_MESSAGE_ID(ID_EVT_SLOT_CHANGED, CMainWindow::OnTokenChanged)
    EVT_THREAD_MESSAGE_ID(ID_EVT_MONITOR_ENDED, CMainWindow::OnMonitorEnded)
    EVT_THREAD_MESSAGE_ID(ID_EVT_SLOTS_LISTED, CMainWindow::OnSlotsListed)
    EVT_THREAD_MESSAGE_ID(ID_EVT_MONITOR_POLLING, CMainWindow::OnMonitorPolling)
    EVT_THREAD_MESSAGE_ID(ID_EVT_WORKER_DONE, CMainWindow::OnWorkerDone)
    EVT_THREAD_MESSAGE_ID(ID_EVT_READER_NOTIFICATION, CMainWindow::OnReaderNotification)
    EVT_LIST_ITEM_SELECTED(wxID_ANY, CMainWindow::OnRowSelected)
    EVT_LIST_ITEM_RIGHT_CLICK(wxID_ANY, CMainWindow::OnRowRightClick)
    EVT_LIST_ITEM_ACTIVATED(wxID_ANY, CMainWindow::OnRowActivated)
    EVT_CHAR_HOOK(CMainWindow::OnCharHook)
    EVT_ACTIVATE(CMainWindow::OnActivate)
    EVT_MENU_OPEN(CMainWindow::OnMenuOpen)
    EVT_CLOSE(CMainWindow::OnClose)
    EVT_IDLE(CMainWindow::OnIdle)
    EVT_MENU(ID_CMD_EXIT, CMainWindow::OnExit)
    EVT_MENU(wxID_ANY, CMainWindow::OnCommand)
wxEND_EVENT_TABLE()

namespace {

constexpr int kNameColumnWidth = 350;
constexpr int kStatusColumnWidth = 135;

// The Token menu, on the menu bar or as the rows' pop-up, whichever of its commands are on.
bool IsTokenMenu(const wxMenu& menu)
{
    const std::vector<MenuCommandSpec>& commands = TokenMenuSpec().commands;
    return std::any_of(commands.begin(), commands.end(),
                       [&menu](const MenuCommandSpec& command) { return command.id != 0 && menu.FindItem(command.id); });
}

}  // namespace

CMainWindow::CMainWindow(CTrevalo* application, const wxString& title, int width, int height)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(width, height), wxDEFAULT_FRAME_STYLE, "frame"),
      CWindowStateRecorder(title),
      m_application(application),
      m_permissions(ReadActionPermissions()),
      m_boxes(std::make_unique<CModalDialogTracker>()),
      m_titleRoom(std::make_unique<CDialogTitleRoom>()),
      m_shownInPlace(std::make_unique<CShownInPlace>())
{
    wxIcon icon;
    icon.CopyFromBitmap(LoadIconResource("MAIN"));
    SetIcon(icon);
    SetSize(ScaledWidth(*this, width), height);
    CreateTokenList();
    SetMenuBar(BuildMenuBar(m_permissions));
    m_tokenPopup.reset(BuildMenu(TokenMenuSpec(), m_permissions));
    CShutdownSignal::Lower();
    CreateStatusBar(1, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
    // The commands follow the selected row's token, and no row is selected until the first comes
    // or once a click on the list's empty area has taken the selection away: every command that
    // acts on a token then stays off, at the start as later.
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateTokenMenu(m_selectedSlot); });
    UpdateTokenMenu(m_selectedSlot);
    RestoreWindowState(this);
    // Made on the server at its own size, the window is never laid out at the toolkit's
    // placeholder size when it first appears under a window manager.
    LayOutBeforeFirstShow(GetHandle());
}

CMainWindow::~CMainWindow() = default;

void CMainWindow::CreateTokenList()
{
    auto* images = new wxImageList(16, 16, true);
    for (const char* name : {"EMPTYRDR", "FULLRDR", "LOCKED"})
        images->Add(LoadIconResource(name, wxSize(16, 16)));
    m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_SORT_HEADER, wxDefaultValidator, "listCtrl");
    m_list->AssignImageList(images, wxIMAGE_LIST_SMALL);
    AppendListColumns(*m_list,
                      {{_("Reader or Token Name"), kNameColumnWidth}, {_("Token Status"), kStatusColumnWidth}});
}

std::optional<CTokenState> CMainWindow::LookUp(CK_SLOT_ID slot) const
{
    CTokenMonitor* monitor = m_application->GetTokenMonitor();
    return monitor ? monitor->GetTokenInfo(slot) : std::nullopt;
}

void CMainWindow::OnStartup(CThreadEvent&)
{
    RunStartupStep();
}

// Runs once, at the start-up event or first thing in a command that comes before it: the toolkit
// hands on keys and menu choices ahead of posted events, and the step reloads the token module,
// which must not happen in a dialog's loop under the sessions and handles the dialog holds.
void CMainWindow::RunStartupStep()
{
    // Closed before the start-up step came round: nothing may start after the shut-down.
    if (m_started || m_closing)
        return;
    m_started = true;
    // A shut-down began meanwhile: nothing may start after it.
    if (!m_application->AwaitCertificateRegistration())
        return;
    ReleaseCryptokiLibrary();
    CCryptokiLibrary::Instance();
    m_application->GetTokenMonitor()->Run();
    m_ready = true;
}

// Another program may change a token without any reader changing: it locks the user PIN with
// wrong logins, or unlocks it, and the module's slot events need not tell of that. The tokens are
// looked at again whenever the user may act on what the window shows: as the window becomes
// active again (the user back from that other program), as the user chooses a row, as the Token
// menu opens and after each command; a token that changed is read again, and its row and the
// commands offered follow. Nothing is looked at while nothing happens (a card asked in turns
// would also be kept from the other programs that use it), nor while a command is at work on
// its token.
void CMainWindow::LookAtTokens()
{
    CTokenMonitor* monitor = m_application->GetTokenMonitor();
    if (monitor && m_ready && !m_closing && !m_closeRequested && !m_workerRunning)
        monitor->RequestLook();
}

void CMainWindow::OnActivate(wxActivateEvent& event)
{
    event.Skip();
    if (event.GetActive())
        LookAtTokens();
}

void CMainWindow::OnMenuOpen(wxMenuEvent& event)
{
    event.Skip();
    if (const wxMenu* menu = event.GetMenu(); menu && IsTokenMenu(*menu))
        LookAtTokens();
}

long CMainWindow::FindRow(CK_SLOT_ID slot) const
{
    for (long row = 0; row < m_list->GetItemCount(); ++row)
        if (static_cast<CK_SLOT_ID>(m_list->GetItemData(row)) == slot)
            return row;
    return -1;
}

void CMainWindow::ShowRow(long row, const CTokenState& record)
{
    const RowAppearance appearance = RowAppearanceFor(record);
    m_list->SetItem(row, 0, record.labelText);
    m_list->SetItem(row, 1, wxGetTranslation(appearance.statusText));
    m_list->SetItemImage(row, appearance.icon);
    m_rowStates[record.slotId] = record.state;
}

void CMainWindow::SelectRow(long row)
{
    m_selectingRow = true;
    m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_selectingRow = false;
}

void CMainWindow::PassToModalDialog(const CThreadEvent& event)
{
    if (m_modalDialog)
        m_modalDialog->GetEventHandler()->AddPendingEvent(event);
}

void CMainWindow::OnTokenAdded(CThreadEvent& event)
{
    if (m_closing)
        return;
    const CK_SLOT_ID slot = event.GetSlotId();
    const std::optional<CTokenState> record = LookUp(slot);
    // A reader that went and came back may still have its row when its change event came late.
    if (record && RowAppearanceFor(*record).listed && FindRow(slot) < 0) {
        const long row = m_list->InsertItem(m_list->GetItemCount(), record->labelText);
        m_list->SetItemData(row, static_cast<long>(slot));
        ShowRow(row, *record);
        if (m_list->GetItemCount() == 1) {
            m_selectedSlot = slot;
            UpdateTokenMenu(slot);
            SelectRow(row);
        }
    }
    ShowReaderHint();
    PassToModalDialog(event);
}

void CMainWindow::OnTokenChanged(CThreadEvent& event)
{
    if (m_closing)
        return;
    const CK_SLOT_ID slot = event.GetSlotId();
    // No record: the module no longer lists the slot, its reader has gone.
    const std::optional<CTokenState> record = LookUp(slot);
    if (record && RowAppearanceFor(*record).listed)
        ShowChangedRow(slot, *record);
    else
        DropRow(slot);
    ShowReaderHint();
    const TokenState state = record ? record->state : TOKEN_STATE_ABSENT;
    // The card check waits without a box of its own: inside a command's wait, or while a box is
    // being shown for one, it would take that box's Cancel from the wait the box stands over.
    if (m_modalDialog)
        PassToModalDialog(event);
    else if (m_ready && !WaitsRunning() && !CBusyDialog::AnyShown() &&
             (state == TOKEN_STATE_OPERATIONAL || state == TOKEN_STATE_BLANK) && m_unknownCardCheck)
        m_unknownCardCheck(*this, slot);
    if (record)
        ShowTokenNotices(slot, *record);
    else
        m_notices.erase(slot);
    // Painted at once, but only what the change touched: the whole frame made invalid first
    // cost a full repaint of the list for every change, twice for a token put in.
    Update();
}

// A program started from a menu has no terminal for the warning: the window itself says that the
// rows will not change any more, on its status line, where the menus' help texts give it back.
void CMainWindow::OnMonitorEnded(CThreadEvent&)
{
    const CTokenMonitor* monitor = m_application->GetTokenMonitor();
    if (m_closing || !monitor)
        return;
    SetStatusText(wxString::Format(_("Tokens are no longer followed: the token module failed (%s)."),
                                   Pkcs11ResultName(monitor->GetEndFailure())));
}

// The rows still follow the tokens when the module's wait fails, a moment late: the status line
// says why, as long as it lasts. The end of the following, and a missing reader, say more.
void CMainWindow::OnMonitorPolling(CThreadEvent&)
{
    const CTokenMonitor* monitor = m_application->GetTokenMonitor();
    if (m_closing || !monitor || monitor->GetEndFailure() != CKR_OK || (m_slotsListed && !monitor->HasSlots()))
        return;
    ShowLateChanges(*monitor);
}

void CMainWindow::ShowLateChanges(const CTokenMonitor& monitor)
{
    if (monitor.GetWaitFailure() != CKR_OK) {
        m_lateChanges = wxString::Format(_("Token changes show a moment late: the token module's wait failed (%s)."),
                                         Pkcs11ResultName(monitor.GetWaitFailure()));
        SetStatusText(m_lateChanges);
    } else if (!m_lateChanges.empty() && GetStatusBar()->GetStatusText() == m_lateChanges) {
        SetStatusText(wxString());
    }
}

void CMainWindow::OnSlotsListed(CThreadEvent&)
{
    m_slotsListed = true;
    ShowReaderHint();
}

// A module of smart cards lists no slot while it finds no reader, which it does while the
// smart-card service is not running: the window says so instead of staying empty without a word.
void CMainWindow::ShowReaderHint()
{
    const CTokenMonitor* monitor = m_application->GetTokenMonitor();
    if (m_closing || !m_slotsListed || !monitor)
        return;
    const wxString hint = _("No reader found: the smart-card service (pcscd) may not be running.");
    if (!monitor->HasSlots()) {
        SetStatusText(hint);
    } else if (GetStatusBar()->GetStatusText() == hint) {
        SetStatusText(wxString());
        ShowLateChanges(*monitor);
    }
}

void CMainWindow::ShowChangedRow(CK_SLOT_ID slot, const CTokenState& record)
{
    long row = FindRow(slot);
    if (row < 0) {
        row = m_list->InsertItem(m_list->GetItemCount(), record.labelText);
        m_list->SetItemData(row, static_cast<long>(slot));
    }
    const auto shown = m_rowStates.find(slot);
    const bool putIn = shown != m_rowStates.end() && shown->second == TOKEN_STATE_ABSENT &&
                       record.state != TOKEN_STATE_ABSENT;
    ShowRow(row, record);
    // Rows that fill in as the monitor reads each token leave the selection where it is: the first
    // row at the start, or the row the user chose. A token put in takes it.
    if (RowAppearanceFor(record).selectOnChange && (putIn || m_list->GetSelectedItemCount() == 0))
        SelectRow(row);
    if (m_list->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) {
        m_selectedSlot = slot;
        UpdateTokenMenu(slot);
    }
}

// The commands must not go on acting on a slot whose row has gone.
void CMainWindow::DropRow(CK_SLOT_ID slot)
{
    const long row = FindRow(slot);
    if (row < 0)
        return;
    m_list->DeleteItem(row);
    m_rowStates.erase(slot);
    if (slot == m_selectedSlot)
        UpdateTokenMenu(slot);
}

// Each box runs its own event loop, in which the next change event of the same slot arrives:
// what the boxes say is decided and remembered before the first is shown.
void CMainWindow::ShowTokenNotices(CK_SLOT_ID slot, const CTokenState& record)
{
    TokenNotices& notices = m_notices[slot];
    const bool lockedDue = TakeLockedNotice(notices, record.state) &&
                           GetSettings().ReadSettingBool("kestrova.showdialogontokenlocked", false);
    const wxString warning = m_ready ? TakePinWarning(notices, record.state, record.GetPinDaysLeft()) : wxString();
    if (lockedDue && m_lockedNoticesOpen.insert(slot).second) {
        ShowNotice(TokenCaption(_("Token locked"), record.labelText),
                   _("You locked your PIN and PUK\nThe digital certificates on this token cannot be used anymore."),
                   wxOK | wxICON_EXCLAMATION);
        m_lockedNoticesOpen.erase(slot);
    }
    if (!warning.empty())
        ShowNotice(TokenCaption(_("Warning"), record.labelText), warning, wxOK | wxICON_WARNING);
}

void CMainWindow::ShowNotice(const wxString& caption, const wxString& text, long style)
{
    // The program's own box, not the native one: a shut-down can end it (EndModal).
    CMessageDialog box(this, caption, text, style);
    box.ShowModal();
}

void CMainWindow::OnWorkerDone(CThreadEvent&)
{
    m_commandBox.reset();
    m_workerRunning = false;
    m_ready = true;
    Enable(true);
    LookAtTokens();
    if (m_closeRequested)
        wxWakeUpIdle();
}

// The certificate-registration program's reader notifications need no action here.
void CMainWindow::OnReaderNotification(CThreadEvent&) {}

void CMainWindow::RefreshAfterOperation()
{
    if (!m_ready)
        return;
    Enable(true);
    LookAtTokens();
}

int CMainWindow::ShowCommandDialog(wxDialog& dialog, bool receivesTokenEvents)
{
    m_ready = false;
    if (receivesTokenEvents)
        m_modalDialog = &dialog;
    const int result = dialog.ShowModal();
    if (receivesTokenEvents)
        m_modalDialog = nullptr;
    m_ready = true;
    RefreshAfterOperation();
    return result;
}

bool CMainWindow::StartWorker(wxThread* worker, bool disableWindow)
{
    if (disableWindow)
        Enable(false);
    m_ready = false;
    if (worker->Create() != wxTHREAD_NO_ERROR) {
        delete worker;
        m_ready = true;
        Enable(true);
        return false;
    }
    m_workerRunning = true;
    if (worker->Run() != wxTHREAD_NO_ERROR) {
        // A detached thread that never ran does not delete itself.
        delete worker;
        m_workerRunning = false;
        m_ready = true;
        Enable(true);
        return false;
    }
    return true;
}

void CMainWindow::UpdateTokenMenu(CK_SLOT_ID slot)
{
    const std::optional<CTokenState> record = m_list->GetSelectedItemCount() > 0 ? LookUp(slot) : std::nullopt;
    const CTokenState token = record ? *record : CTokenState();
    const bool initialiseAlsoTerminate = GetSettings().ReadSettingBool("kestrova.initialisealsoterminate", false);
    RecycleVerdict recycle;
    if (m_permissions.tokenMenu && m_permissions.initialiseToken)
        recycle = JudgeRecycle(token.recycleCounter, initialiseAlsoTerminate);
    const std::vector<CommandState> states =
        TokenCommandStates(token, recycle, initialiseAlsoTerminate, m_permissions);
    ApplyCommandStates(GetMenuBar(), states);
    ApplyCommandStates(m_tokenPopup.get(), states);
}

void CMainWindow::OnRowSelected(wxListEvent& event)
{
    m_selectedSlot = static_cast<CK_SLOT_ID>(event.GetData());
    UpdateTokenMenu(m_selectedSlot);
    // The rows that follow the tokens select themselves: only the user's choice looks.
    if (!m_selectingRow)
        LookAtTokens();
}

void CMainWindow::OnRowRightClick(wxListEvent& event)
{
    LookAtTokens();
    m_popupShown = true;
    m_list->PopupMenu(m_tokenPopup.get(), event.GetPoint());
    m_popupShown = false;
    if (m_closeRequested)
        wxWakeUpIdle();
}

// Commands run from a row run whatever their own switches and enabled states say.
void CMainWindow::OnRowActivated(wxListEvent&)
{
    const std::optional<CTokenState> record = LookUp(m_selectedSlot);
    const int command = record ? ActivationCommand(*record, m_permissions) : 0;
    if (command == 0)
        return;
    wxCommandEvent run(wxEVT_MENU, command);
    run.SetEventObject(this);
    ProcessWindowEvent(run);
}

// The list is the window's only control that takes keys, and the Tab key keeps them in it. The
// toolkit's own Tab order comes to nothing once the window has been disabled during a command:
// Tab then left the keys nowhere, and the list took none until a click.
void CMainWindow::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_TAB || event.ControlDown() || event.AltDown()) {
        event.Skip();
        return;
    }
    m_list->SetFocus();
}

bool CMainWindow::InsideNestedWait()
{
    const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    return m_boxes->Innermost() || m_popupShown || WaitsRunning() || (loop && loop->IsYielding());
}

void CMainWindow::OnClose(wxCloseEvent& event)
{
    const bool busy = m_workerRunning || !IsEnabled();
    // A worker is still at work on a token, or a command waits in a box or a yield: closing now
    // would cut its operation short.
    const bool wait = busy || InsideNestedWait();
    if (wait && event.CanVeto()) {
        event.Veto();
        return;
    }
    // A close that cannot be refused (a signal): the boxes are ended from the innermost out, the
    // yields, a write the user confirmed and the worker finish (the worker's requests are answered
    // as cancelled), then the window closes in order. Closing under them would unload the token
    // module while their callers still use it, and delete the window under functions of its own.
    if (wait) {
        // A worker's pause would hold the end as long as it has still to run.
        CShutdownSignal::Raise();
        m_closeRequested = true;
        m_boxes->RefuseNewBoxes();
        wxWakeUpIdle();
        return;
    }
    SaveWindowState(this);
    m_closing = true;
    m_application->Shutdown();
    event.Skip();
}

// Runs in whichever loop is the innermost, one step a time: each step's end (a box leaving its
// loop, a yield returning, the worker's end) brings the next idle time, so nothing spins.
void CMainWindow::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (!m_closeRequested)
        return;
    const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop && loop->IsYielding()) {
        // The idle time asked for now comes once the yield has returned to its loop.
        wxWakeUpIdle();
        return;
    }
    // A wait on the PIN pad or a notice runs a loop of its own; inside it, no box. A write the
    // user confirmed is waited for as a worker is: its end brings the next step.
    if (EndInnermostWait())
        return;
    // The innermost box's loop is the running one: nothing else in this program runs an event
    // loop of its own. A box that has ended is still leaving its ShowModal.
    if (wxDialog* innermost = m_boxes->Innermost()) {
        if (innermost->IsModal())
            innermost->EndModal(wxID_CANCEL);
        return;
    }
    if (m_popupShown) {
        ClosePopupMenu(m_tokenPopup->m_menu);
        return;
    }
    if (m_workerRunning || !IsEnabled())
        return;
    m_closeRequested = false;
    Close(true);
    // The frame goes at the next idle time, which no input may ever bring.
    wxWakeUpIdle();
}

void CMainWindow::WatchCloseRequests()
{
    m_closeWatch = std::make_unique<CCloseRequestWatch>(GetHandle(), [this] { OnCloseRequest(); });
}

// Heard in the middle of the toolkit's reading of its events: the close itself comes after.
void CMainWindow::OnCloseRequest()
{
    if (!WaitsRunning() && !CBusyDialog::AnyShown())
        return;
    CallAfter([this] {
        Close(true);
        // The window's deletion waits for the next idle time, which no user input brings here.
        wxWakeUpIdle();
    });
}

void CMainWindow::OnExit(wxCommandEvent&)
{
    Close();
}

void CMainWindow::OnCommand(wxCommandEvent& event)
{
    const MainWindowCommand* command = CFeatureRegistry::Instance().FindCommand(event.GetId());
    // A worker that leaves the window enabled still owns the token until it ends; a command still
    // reading the token owns its box, which another would take from it.
    if (!command || m_closing || m_closeRequested || m_workerRunning || m_commandBox) {
        event.Skip();
        return;
    }
    RunStartupStep();
    if (m_closeRequested)
        return;
    if (CFeatureRegistry::Instance().ReadsTokenFirst(event.GetId()))
        RunTokenReadingCommand(*command);
    else
        (*command)(*this);
}

void CMainWindow::RunTokenReadingCommand(const MainWindowCommand& command)
{
    // Disabled before the box is made, so that the box, when it goes, leaves the window disabled
    // for a worker that is still at work.
    Enable(false);
    m_commandBox = std::make_unique<CCommandBusyBox>(this, _("Reading the token..."));
    // The read that may wait for long (a store another process holds) is made here, in a wait
    // that a shut-down cuts short; the command's worker, which reads the token again before its
    // dialog, then finds it read.
    if (!RefreshSlotInEventLoop(*m_application->GetTokenMonitor(), m_selectedSlot).cutShort)
        command(*this);
    if (m_workerRunning)
        return;
    m_commandBox.reset();
    RefreshAfterOperation();
}
