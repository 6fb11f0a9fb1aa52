#include "tokenops/ShowTokenObjectsDialog.h"

#include <memory>
#include <string>
#include <utility>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textdlg.h>

#include "certs/Certificate.h"
#include "certs/ViewCertificateDialog.h"
#include "core/CryptokiLibrary.h"
#include "core/SessionOpening.h"
#include "core/ThreadEvent.h"
#include "core/TokenMonitor.h"
#include "resources/IconResources.h"
#include "shell/BusyBox.h"
#include "shell/DialogHelpers.h"
#include "shell/EventLoopWait.h"
#include "shell/ListColumns.h"
#include "shell/ListSelection.h"
#include "shell/LoginHelpers.h"
#include "shell/MainWindow.h"
#include "shell/MessageHelpers.h"
#include "shell/Trevalo.h"
#include "tokenops/EnumTokenObjectsThread.h"
#include "tokenops/ShowTokenInfoDialog.h"
#include "shell/SlotRefresh.h"
#include "tokenops/TokenObjectList.h"
#include "tokenops/TokenObjectRules.h"

namespace {

enum {
    ID_SHOW_PRIVATE = 1301,
    ID_SAVE_OBJECT = 1302,
    ID_VIEW_CERTIFICATE = 1303,
    ID_EDIT_LABEL = 1304,
    ID_OBJECT_LIST = 1306,
};

// Object values are read into a buffer of this size; a larger one is refused by the module.
constexpr CK_ULONG kValueBufferSize = 40960;

wxString SearchFailureText(const wxString& text, CK_RV rv)
{
    return text + "\n" + TokenErrorText(rv);
}

}  // namespace

wxBEGIN_EVENT_TABLE(CShowTokenObjectsDialog, wxDialog)
    EVT_BUTTON(ID_SHOW_PRIVATE, CShowTokenObjectsDialog::OnShowPrivateObjects)
    EVT_BUTTON(ID_SAVE_OBJECT, CShowTokenObjectsDialog::OnSaveObject)
    EVT_BUTTON(ID_VIEW_CERTIFICATE, CShowTokenObjectsDialog::OnViewCertificate)
    EVT_BUTTON(ID_EDIT_LABEL, CShowTokenObjectsDialog::OnEditLabel)
    EVT_LIST_ITEM_SELECTED(ID_OBJECT_LIST, CShowTokenObjectsDialog::OnObjectSelected)
    EVT_LIST_ITEM_ACTIVATED(ID_OBJECT_LIST, CShowTokenObjectsDialog::OnObjectActivated)
    EVT_THREAD_MESSAGE_ID(ID_EVT_SLOT_CHANGED, CShowTokenObjectsDialog::OnSlotChanged)
wxEND_EVENT_TABLE()

CShowTokenObjectsDialog::CShowTokenObjectsDialog(CMainWindow* parent, CK_SLOT_ID slot, CTrevalo* application)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      CWindowStateRecorder("Show Token Objects"),
      m_parent(parent),
      m_application(application),
      m_slot(slot),
      m_images(new wxImageList(16, 16, true)),
      m_tokenEvents([this](CK_SLOT_ID changed) { ApplySlotChange(changed); })
{
    for (const char* name : {"pubkey", "privkey", "secrkey", "cert", "data", "emptyrdr"})
        m_images->Add(LoadIconResource(name, wxSize(16, 16)));
    const wxSize listSize(ScaledWidth(*this, 495), 250);
    m_list = new CTokenObjectList(this, ID_OBJECT_LIST, listSize);
    AppendListColumns(*m_list, {{_("Type"), 100}, {_("Label"), 300}, {_("Private"), 75}});
    m_list->SetImageList(m_images, wxIMAGE_LIST_SMALL);
    m_list->SetMinSize(listSize);
    m_list->Bind(wxEVT_LEFT_DOWN, &CShowTokenObjectsDialog::OnListClick, this);
    const CTokenState state = CurrentState();
    SetTitle(wxString::Format(_("PKCS #11 Objects (%s)"), state.labelText));
    CreateButtons();
    m_showPrivate->Enable(state.pinUsable);
    LayOut();
    RestoreWindowState(this);
    m_shownSerial = state.rawSerial;
    // A token event that arrives during the first search waits until the list is built.
    m_tokenEvents.Run([this] {
        if (!LoadPublicObjects())
            ReportLoadFailure(m_parent);
    });
}

CShowTokenObjectsDialog::~CShowTokenObjectsDialog()
{
    CloseSession();
    delete m_images;
}

void CShowTokenObjectsDialog::CreateButtons()
{
    ActionPermissions permissions;
    m_parent->GetActionPermissions(permissions);
    m_view = new wxButton(this, ID_VIEW_CERTIFICATE, _("&View Certificate"));
    if (permissions.saveObjects)
        m_save = new wxButton(this, ID_SAVE_OBJECT, _("&Save Object"));
    if (permissions.editLabel)
        m_editLabel = new wxButton(this, ID_EDIT_LABEL, _("&Edit Label"));
    m_showPrivate = new wxButton(this, ID_SHOW_PRIVATE, _("Show &Private Objects"));
    auto* close = new wxButton(this, wxID_OK, _("&Close"));
    close->SetDefault();
    EnableObjectCommands(false, false, false);
}

void CShowTokenObjectsDialog::LayOut()
{
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, _("Token Objects"));
    box->Add(m_list, 1, wxEXPAND | wxALL, 5);
    auto* commands = new wxBoxSizer(wxHORIZONTAL);
    for (wxButton* button : {m_view, m_save, m_editLabel, m_showPrivate}) {
        if (button)
            commands->Add(button, 0, wxALIGN_CENTER | wxALL, 5);
    }
    box->Add(commands, 0, wxALIGN_RIGHT);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(box, 1, wxEXPAND | wxALL, 5);
    column->Add(FindWindow(wxID_OK), 0, wxALIGN_RIGHT | wxALL, 5);
    SetSizerAndFit(column);
    Layout();
}

void CShowTokenObjectsDialog::EndModal(int code)
{
    SaveWindowState(this);
    wxDialog::EndModal(code);
}

CTokenState CShowTokenObjectsDialog::CurrentState() const
{
    const std::optional<CTokenState> state = m_application->GetTokenMonitor()->GetTokenInfo(m_slot);
    return state ? *state : CTokenState();
}

std::optional<CTokenState> CShowTokenObjectsDialog::RefreshedState()
{
    const SlotRefresh refresh =
        RefreshSlotBehindBusyBox(this, _("Refreshing..."), *m_application->GetTokenMonitor(), m_slot);
    if (refresh.cutShort)
        return std::nullopt;
    return refresh.record ? *refresh.record : CTokenState();
}

bool CShowTokenObjectsDialog::LoadPublicObjects()
{
    m_list->RemoveAllRows();
    m_selectedRow = -1;
    std::optional<CK_RV> opened;
    std::optional<CK_RV> searched;
    std::vector<TokenObjectRecord> found;
    {
        // Up from the session's opening until the search's own box has gone: no moment between
        // the two waits shows the dialog half made with no busy box over it.
        CBusyBox busy(this, _("Searching for public objects..."), ModuleCallKind::MayBeGivenUp);
        opened = OpenSession();
        m_sessionOpen = opened == CKR_OK;
        if (m_sessionOpen)
            searched = FindObjects(false, found);
    }
    m_publicLoaded = m_sessionOpen;
    // The user gave up a wait, or a shut-down ended it: there is nothing to show or report.
    if (!opened || (m_sessionOpen && !searched)) {
        EndForAGivenUpRead();
        return true;
    }
    if (!m_sessionOpen)
        return false;
    if (!ListFound(false, found, searched) || *searched == CKR_OK)
        return true;
    // A token that went during the search took the session with it: the list waits for its
    // return, which loads it again, instead of staying empty.
    const std::optional<bool> alive = IsSessionAlive();
    if (!alive)
        EndForAGivenUpRead();
    else if (!*alive)
        ShowNoToken(CurrentState());
    return true;
}

void CShowTokenObjectsDialog::EndForAGivenUpRead()
{
    m_readGivenUp = true;
    if (IsModal())
        EndModal(wxID_CANCEL);
}

std::optional<CK_RV> CShowTokenObjectsDialog::OpenSession()
{
    // A write-protected token still shows its objects; only the label edit will be refused.
    const CSessionOpening opening(GetCryptokiLibrary()->GetFunctionList(), m_slot,
                                  SessionAccess::ReadWriteElseReadOnly);
    const std::optional<CK_RV> rv = CallModuleOffGuiThread(opening.Call(), ModuleCallKind::MayBeGivenUp, opening.Undo());
    if (rv == CKR_OK)
        m_session = opening.Session();
    return rv;
}

std::optional<bool> CShowTokenObjectsDialog::IsSessionAlive()
{
    if (!m_sessionOpen)
        return false;
    const CK_SESSION_HANDLE session = m_session;
    const std::optional<CK_RV> rv =
        CallModuleBehindBusyBox(this, _("Reading the token..."), ModuleCallKind::MayBeGivenUp, [session] {
            CK_SESSION_INFO info {};
            return GetCryptokiLibrary()->GetFunctionList()->C_GetSessionInfo(session, &info);
        });
    if (!rv)
        return std::nullopt;
    return *rv == CKR_OK;
}

void CShowTokenObjectsDialog::ReportLoadFailure(wxWindow* parent)
{
    ShowError(parent, _("Failed to enumerate public objects"));
}

std::optional<CK_RV> CShowTokenObjectsDialog::FindObjects(bool privateObjects, std::vector<TokenObjectRecord>& found)
{
    CBusyBox busy(this, privateObjects ? _("Searching for private objects...") : _("Searching for public objects..."),
                  ModuleCallKind::MayBeGivenUp);
    return SearchTokenObjectsInEventLoop(m_session, privateObjects, found);
}

bool CShowTokenObjectsDialog::ListFound(bool privateObjects, std::vector<TokenObjectRecord>& found,
                                        const std::optional<CK_RV>& rv)
{
    m_list->AppendRecords(found);
    SelectFirstRow(*m_list);
    // An error is not an empty token: the user is told, and sees what was listed before it.
    if (rv && *rv != CKR_OK)
        ShowError(this, SearchFailureText(privateObjects ? _("Failed to enumerate private objects")
                                                         : _("Failed to enumerate public objects"),
                                          *rv));
    return rv.has_value();
}

bool CShowTokenObjectsDialog::SearchObjects(bool privateObjects)
{
    std::vector<TokenObjectRecord> found;
    const std::optional<CK_RV> rv = FindObjects(privateObjects, found);
    return ListFound(privateObjects, found, rv);
}

const TokenObjectRecord* CShowTokenObjectsDialog::SelectedRecord() const
{
    return m_list->Record(m_selectedRow);
}

void CShowTokenObjectsDialog::EnableObjectCommands(bool view, bool save, bool editLabel)
{
    m_view->Enable(view);
    if (m_save)
        m_save->Enable(save);
    if (m_editLabel)
        m_editLabel->Enable(editLabel);
}

void CShowTokenObjectsDialog::ApplySelection(long row)
{
    m_selectedRow = row;
    const TokenObjectRecord* record = SelectedRecord();
    if (!record) {
        EnableObjectCommands(false, false, false);
        return;
    }
    const ObjectCommandStates states = ObjectCommandsFor(*record, CurrentState().pinUsable);
    EnableObjectCommands(states.view, states.save, states.editLabel);
}

void CShowTokenObjectsDialog::OnObjectSelected(wxListEvent& event)
{
    if (m_publicLoaded)
        ApplySelection(event.GetIndex());
}

void CShowTokenObjectsDialog::OnObjectActivated(wxListEvent& event)
{
    if (!m_publicLoaded)
        return;
    ApplySelection(event.GetIndex());
    const TokenObjectRecord* record = SelectedRecord();
    if (record && record->kind == KIND_CERTIFICATE)
        m_tokenEvents.Run([this] { ViewSelectedCertificate(); });
}

void CShowTokenObjectsDialog::OnListClick(wxMouseEvent& event)
{
    event.Skip();
    // Judged once the list has handled the click: one on the empty area leaves no row selected.
    CallAfter([this] {
        if (!m_publicLoaded || m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) < 0)
            EnableObjectCommands(false, false, false);
    });
}

bool CShowTokenObjectsDialog::LoginOnDemand(bool forEditLabel)
{
    if (m_loggedIn)
        return true;
    std::optional<CTokenState> refreshed = RefreshedState();
    if (!refreshed)
        return false;
    CTokenState state = *refreshed;
    CK_RV rv = CKR_GENERAL_ERROR;
    bool firstAttempt = true;
    while (state.pinUsable) {
        const CTokenState before = state;
        rv = LoginFromGui(m_session, this, state, firstAttempt, CKU_USER);
        refreshed = RefreshedState();
        if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
            m_loggedIn = true;
            return refreshed.has_value();
        }
        if (!refreshed)
            return false;
        state = *refreshed;
        // The module's word that the PIN is locked is final, even before the token state shows it.
        if (rv == CKR_PIN_LOCKED)
            break;
        if (!IsLoginToBeRepeated(rv, before, state)) {
            Enable(true);
            // A cancelled PIN entry, a transport PIN the login refused, or a wrong PIN that the
            // PIN pad has already reported ends quietly.
            if (rv == CKR_FUNCTION_CANCELED || rv == CKR_PIN_INCORRECT)
                return false;
            ShowTokenError(this, rv);
            if (!forEditLabel && !state.pinUsable)
                DisableKeepingTheKeys(*m_showPrivate, *m_list);
            return false;
        }
        firstAttempt = false;
    }
    Enable(true);
    ShowTokenError(this, rv);
    DisableKeepingTheKeys(*m_showPrivate, *m_list);
    if (forEditLabel) {
        if (m_editLabel)
            m_editLabel->Disable();
        ApplySelection(m_selectedRow);
    }
    return false;
}

void CShowTokenObjectsDialog::OnShowPrivateObjects(wxCommandEvent&)
{
    m_tokenEvents.Run([this] { ShowPrivateObjects(); });
}

void CShowTokenObjectsDialog::ShowPrivateObjects()
{
    // A search given up leaves the button for another try.
    if (!LoginOnDemand(false) || !SearchObjects(true))
        return;
    // The button the user pressed is gone: the keys go to the objects it brought. The PIN prompt
    // and the busy boxes give the keys back to this window in their own time, so the list takes
    // them whichever control had them when the button went.
    m_showPrivate->Disable();
    m_list->SetFocus();
}

bool CShowTokenObjectsDialog::ReadObjectValue(CK_OBJECT_HANDLE handle, CByteBuffer& value, const wxString& emptyText)
{
    struct Read {
        CByteBuffer buffer;
        CK_ULONG length = 0;
    };
    // Shared with the thread, which a cut-short wait leaves behind.
    auto read = std::make_shared<Read>();
    const CK_SESSION_HANDLE session = m_session;
    const std::optional<CK_RV> rv =
        CallModuleBehindBusyBox(this, _("Reading the object..."), ModuleCallKind::MayBeGivenUp, [session, handle, read] {
            CK_ATTRIBUTE attribute = {CKA_VALUE, read->buffer.Resize(kValueBufferSize), kValueBufferSize};
            const CK_RV result = GetCryptokiLibrary()->GetFunctionList()->C_GetAttributeValue(session, handle, &attribute, 1);
            read->length = attribute.ulValueLen;
            return result;
        });
    if (!rv)
        return false;
    if (*rv != CKR_OK) {
        ShowTokenError(this, *rv);
        return false;
    }
    if (read->length == 0 || read->length > kValueBufferSize) {
        ShowError(this, emptyText);
        return false;
    }
    value = CByteBuffer(read->buffer.Data(), read->length);
    return true;
}

void CShowTokenObjectsDialog::OnViewCertificate(wxCommandEvent&)
{
    m_tokenEvents.Run([this] { ViewSelectedCertificate(); });
}

void CShowTokenObjectsDialog::ViewSelectedCertificate()
{
    const TokenObjectRecord* record = SelectedRecord();
    CByteBuffer value;
    if (!record || !ReadObjectValue(record->handle, value, _("Certificate contains no data")))
        return;
    CCertificate certificate(value);
    // The bytes come from the token: the viewer only ever sees a certificate that decoded.
    if (certificate.HasDecodeError()) {
        ShowError(this, _("The object's value is not a certificate that can be shown"));
        return;
    }
    CViewCertificateDialog viewer(this, &certificate, true);
    viewer.ShowModal();
}

void CShowTokenObjectsDialog::OnSaveObject(wxCommandEvent&)
{
    m_tokenEvents.Run([this] { SaveSelectedObject(); });
}

void CShowTokenObjectsDialog::SaveSelectedObject()
{
    const TokenObjectRecord* record = SelectedRecord();
    CByteBuffer value;
    if (!record || !ReadObjectValue(record->handle, value, _("Object contains no data")))
        return;
    const bool certificate = record->kind == KIND_CERTIFICATE;
    const bool privateObject = record->isPrivate;
    wxFileDialog chooser(this, certificate ? _("Save Certificate") : _("Save Object"), ChooserFolder(wxString()),
                         wxEmptyString, certificate ? CViewCertificateDialog::SaveWildcard() : DataObjectWildcard(value),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    wxString path;
    if (chooser.ShowModal() != wxID_OK || !ChosenSavePath(chooser, path))
        return;
    const SaveOutcome saved = SaveObjectValue(path, value, certificate, privateObject);
    if (!saved)
        ShowError(this, SaveFailureText(saved, path));
    // Back to the objects after the write, as after a label's.
    m_list->SetFocus();
}

void CShowTokenObjectsDialog::OnEditLabel(wxCommandEvent&)
{
    m_tokenEvents.Run([this] { EditSelectedLabel(); });
}

void CShowTokenObjectsDialog::EditSelectedLabel()
{
    const TokenObjectRecord* record = SelectedRecord();
    if (!record)
        return;
    const long row = m_selectedRow;
    wxTextEntryDialog entry(this, _("Please enter the new label"), _("Edit Label"), record->label,
                            wxOK | wxCANCEL | wxCENTRE);
    if (entry.ShowModal() != wxID_OK)
        return;
    WriteLabel(row, entry.GetValue());
    // However the write ended, the keys go back to the objects, as the main window's go back to its
    // list after each command: the PIN prompt and the busy boxes give them back to this window in
    // their own time, to a button the toolkit chose, where Return would start another command.
    m_list->SetFocus();
}

void CShowTokenObjectsDialog::WriteLabel(long row, const wxString& label)
{
    const wxScopedCharBuffer bytes = label.utf8_str();
    if (!LoginOnDemand(true))
        return;
    const TokenObjectRecord* edited = m_list->Record(row);
    if (!edited)
        return;
    // Copied for the thread, which a cut-short wait leaves behind.
    auto text = std::make_shared<std::string>(bytes.data(), bytes.length());
    const CK_SESSION_HANDLE session = m_session;
    const CK_OBJECT_HANDLE handle = edited->handle;
    const std::optional<CK_RV> rv =
        CallBehindBusyBox<CK_RV>(this, _("Changing the label..."), ModuleCallKind::RunsToItsEnd, [session, handle, text] {
            CK_ATTRIBUTE attribute = {CKA_LABEL, text->data(), static_cast<CK_ULONG>(text->size())};
            return GetCryptokiLibrary()->GetFunctionList()->C_SetAttributeValue(session, handle, &attribute, 1);
        });
    if (!rv)
        return;
    if (*rv != CKR_OK) {
        ShowTokenError(this, *rv);
        return;
    }
    // The token may have gone and come back during the wait, and the list been loaded again.
    const TokenObjectRecord* changed = m_list->Record(row);
    if (changed && changed->handle == handle)
        m_list->SetRecordLabel(row, label);
}

void CShowTokenObjectsDialog::CloseSession()
{
    // The close may wait for long (a store another program holds) and no event-loop wait can run
    // in a destructor: it goes on a thread of its own, which keeps the module loaded until it ends.
    // The values are copied: the dialog may be gone before the thread runs.
    if (m_sessionOpen) {
        const CK_SESSION_HANDLE session = m_session;
        const bool loggedIn = m_loggedIn;
        StartModuleCallOffGuiThread([session, loggedIn] {
            CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
            if (loggedIn)
                functions->C_Logout(session);
            functions->C_CloseSession(session);
        });
    }
    m_loggedIn = false;
    m_sessionOpen = false;
}

void CShowTokenObjectsDialog::ShowNoToken(const CTokenState& state)
{
    m_publicLoaded = false;
    SetTitle(NoTokenTitle(_("PKCS #11 Objects"), state));
    m_list->ShowNoToken(NoTokenText(state));
    m_selectedRow = -1;
    EnableObjectCommands(false, false, false);
    DisableKeepingTheKeys(*m_showPrivate, *m_list);
    CloseSession();
}

void CShowTokenObjectsDialog::OnSlotChanged(CThreadEvent& event)
{
    if (event.GetSlotId() == m_slot)
        m_tokenEvents.Receive(m_slot);
}

void CShowTokenObjectsDialog::ApplySlotChange(CK_SLOT_ID)
{
    const CTokenState state = CurrentState();
    // A token whose PIN is locked or expired keeps its objects and its session; a blank
    // token has none, and another token in the slot means a new session.
    const bool listable = ShowsTokenInformation(state) && !state.IsBlank();
    // A token that left and came back between two events has its serial but no longer the session.
    bool sameToken = listable && state.rawSerial.IsEqual(m_shownSerial);
    if (sameToken) {
        const std::optional<bool> alive = IsSessionAlive();
        if (!alive) {
            EndForAGivenUpRead();
            return;
        }
        sameToken = *alive;
    }
    if (m_publicLoaded && !sameToken)
        ShowNoToken(state);
    if (m_publicLoaded || !listable)
        return;
    SetTitle(wxString::Format(_("PKCS #11 Objects (%s)"), state.labelText));
    m_shownSerial = state.rawSerial;
    if (LoadPublicObjects())
        m_showPrivate->Enable(state.pinUsable);
    else
        ReportLoadFailure(this);
}
