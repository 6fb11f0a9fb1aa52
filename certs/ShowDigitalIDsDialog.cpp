/*
 * Shows the user's digital IDs in a dialog. The personal list is filled by a scan off the GUI
 * thread; for the selected row the dialog shows its certificate fields and certification path,
 * with buttons for the actions the permissions allow. Selecting a row gathers the trust chains of
 * that token's records on a worker, reads the token's state, then fills the details and sets the
 * buttons; a held-selection flag keeps a second selection from filling the half-filled lists. User
 * actions and scans run through m_tokenEvents, and token events for slots going in or out of
 * service re-register and rescan. Records are owned by m_records, while list rows keep raw
 * pointers to them.
 */
#include "certs/ShowDigitalIDsDialog.h"

#include <memory>
#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "shell/BusyBox.h"
#include "shell/EventLoopWait.h"
#include "shell/ListSelection.h"
#include "certs/Certificate.h"
#include "certs/DigitalID.h"
#include "certs/DigitalIDScan.h"
#include "certs/DigitalIDStoreActions.h"
#include "certs/ExpirationDialog.h"
#include "certs/TrustChainStatusThread.h"
#include "certs/ViewCertificateDialog.h"
#include "core/CryptokiLibrary.h"
#include "core/SessionOpening.h"
#include "core/Settings.h"
#include "core/ThreadEvent.h"
#include "core/TokenMonitor.h"
#include "core/TokenState.h"
#include "platform/CertError.h"
#include "resources/IconResources.h"
#include "shell/MessageHelpers.h"

namespace {

// Rows each list shows whole: a user's handful of IDs, the seven fields of a certificate and a
// chain of a few links.
constexpr int kPersonalRows = 6;
constexpr int kContentRows = 7;
constexpr int kPathRows = 4;

// The image list is filled in this order, so the icon helpers pick by index: 0, 4 and 5 for token
// records, 2, 6 and 7 for the others, and 3 for the warning.
const char* const kIconNames[] = {"scard", "scardtsp", "computer", "warning", "scrdwexp", "scardexp", "wexpcert", "expcert"};
constexpr int kIconWarning = 3;

int ExpiryIcon(const CDigitalID& record, int plain, int aboutToExpire, int expired)
{
    // Expired wins over AboutToExpire: a record flagged both gets the expired icon.
    return record.Expired ? expired : record.AboutToExpire ? aboutToExpire : plain;
}

int PersonalIcon(const CDigitalID& record)
{
    return record.Location == OnToken ? ExpiryIcon(record, 0, 4, 5) : ExpiryIcon(record, 2, 6, 7);
}

int PathIcon(const CDigitalID& record)
{
    // A chain link on a token that is not in the system store gets the warning icon; ViewSelected
    // offers to register such certificates.
    if (record.Location == OnToken && !record.InSystemStore)
        return kIconWarning;
    return PersonalIcon(record);
}

// Asks the module to register the certificates of the token that open reaches in the user's
// store, in a session of its own.
CK_RV RegisterCertificates(const std::function<CK_RV(CK_SESSION_HANDLE&)>& open)
{
    // The session is closed after the request whatever the request did; only a failure to open the
    // session is reported.
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    const CK_RV rv = open(session);
    if (rv != CKR_OK)
        return rv;
    RequestCertificateRegistration(session);
    GetCryptokiLibrary()->GetFunctionList()->C_CloseSession(session);
    return CKR_OK;
}

}  // namespace

wxBEGIN_EVENT_TABLE(CShowDigitalIDsDialog, wxDialog)
    EVT_LIST_ITEM_SELECTED(ID_DIGITALIDS_PERSONAL, CShowDigitalIDsDialog::OnPersonalSelected)
    EVT_LIST_ITEM_DESELECTED(ID_DIGITALIDS_PERSONAL, CShowDigitalIDsDialog::OnPersonalDeselected)
    EVT_LIST_ITEM_ACTIVATED(ID_DIGITALIDS_PERSONAL, CShowDigitalIDsDialog::OnPersonalActivated)
    EVT_LIST_ITEM_SELECTED(ID_DIGITALIDS_PATH, CShowDigitalIDsDialog::OnPathSelected)
    EVT_LIST_ITEM_DESELECTED(ID_DIGITALIDS_PATH, CShowDigitalIDsDialog::OnPathDeselected)
    EVT_LIST_ITEM_ACTIVATED(ID_DIGITALIDS_PATH, CShowDigitalIDsDialog::OnPathActivated)
    EVT_LIST_ITEM_SELECTED(ID_DIGITALIDS_CONTENTS, CShowDigitalIDsDialog::OnContentsSelected)
    EVT_BUTTON(ID_DIGITALIDS_VIEW, CShowDigitalIDsDialog::OnViewCertificate)
    EVT_BUTTON(ID_DIGITALIDS_DELETE, CShowDigitalIDsDialog::OnDelete)
    EVT_BUTTON(ID_DIGITALIDS_TRANSFER, CShowDigitalIDsDialog::OnTransfer)
    EVT_BUTTON(ID_DIGITALIDS_IMPORT_CHAIN, CShowDigitalIDsDialog::OnImportTrustChain)
    EVT_BUTTON(ID_DIGITALIDS_COPY, CShowDigitalIDsDialog::OnCopyToSystemStore)
    EVT_BUTTON(ID_DIGITALIDS_CHECK_EXPIRY, CShowDigitalIDsDialog::OnCheckExpiration)
    EVT_THREAD_MESSAGE_ID(ID_EVT_SLOT_FOUND, CShowDigitalIDsDialog::OnTokenEvent)
    EVT_THREAD_MESSAGE_ID(ID_EVT_SLOT_CHANGED, CShowDigitalIDsDialog::OnTokenEvent)
wxEND_EVENT_TABLE()

wxString FormatDigitalIDDate(int64_t milliseconds)
{
    // The times are milliseconds since the epoch, shown in local time as YYYY-MM-DD HH:MM:SS.
    return wxDateTime(wxLongLong(milliseconds)).Format("%Y-%m-%d %H:%M:%S");
}

CShowDigitalIDsDialog::CShowDigitalIDsDialog(wxWindow* mainWindow, CTokenMonitor* monitor,
                                             const ActionPermissions& permissions)
    : wxDialog(mainWindow, wxID_ANY, _("Digital IDs"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      CWindowStateRecorder(_("Digital IDs")),
      m_mainWindow(mainWindow),
      m_monitor(monitor),
      m_permissions(permissions),
      m_tokenEvents([this](CK_SLOT_ID slot) { ApplyTokenEvent(slot); })
{
    // The layout must exist before the scan, because the scan adds rows to m_personal.
    BuildLayout();
    // Every slot present now counts as in service, so ApplyTokenEvent reacts only to later
    // changes.
    for (const CK_SLOT_ID slot : m_monitor->GetPresentSlots())
        m_slotMap[slot] = true;
    // Token events that arrive during the scan wait for its records.
    m_tokenEvents.Run([this] { EnumerateAndReport(m_mainWindow); });
    RestoreWindowState(this);
}

CShowDigitalIDsDialog::~CShowDigitalIDsDialog()
{
    // Deletes the rows before the records their item data points at.
    ClearDigitalIDs();
}

wxListCtrl* CShowDigitalIDsDialog::AddList(wxWindow* parent, wxSizer* sizer, int id,
                                           const std::vector<ListColumn>& columns, int rows, int proportion,
                                           bool icons)
{
    auto* list = new wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_SORT_HEADER | wxBORDER_SIMPLE);
    // SetImageList leaves ownership with m_images, which both icon lists share.
    if (icons)
        list->SetImageList(m_images.get(), wxIMAGE_LIST_SMALL);
    AppendListColumns(*list, columns);
    // The minimum equals the initial size, so the sizer cannot shrink a list below its row count.
    const wxSize size(ScaledWidth(*parent, 635), ListHeightForRows(*list, rows));
    list->SetInitialSize(size);
    list->SetMinSize(size);
    sizer->Add(list, proportion, wxEXPAND | wxALL, 5);
    return list;
}

wxButton* CShowDigitalIDsDialog::AddButton(wxWindow* parent, wxSizer* row, int id, const wxString& label, bool exists)
{
    // A button the permissions leave out is never made and its member stays null, which is why
    // every enabling goes through EnableButton.
    if (!exists)
        return nullptr;
    auto* button = new wxButton(parent, id, label);
    row->Add(button, 0, wxALL, 5);
    return button;
}

void CShowDigitalIDsDialog::BuildLayout()
{
    // Created before the lists, because AddList attaches it.
    m_images = std::make_unique<wxImageList>(16, 16, true);
    for (const char* name : kIconNames)
        m_images->Add(LoadIconResource(name, wxSize(16, 16)));

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, _("Personal Digital IDs:")), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    m_personal = AddList(this, top, ID_DIGITALIDS_PERSONAL,
                         {{_("Issued To"), 125}, {_("Issued By"), 125}, {_("Expiration Date"), 125},
                          {_("Label"), 100}, {_("Token Label"), 150}},
                         kPersonalRows, 0, true);
    // Selecting a row reads its details and gathers its trust chain: the dialog opens on none.
    FirstArrowSelectsFirstRow(*m_personal);

    auto* details = new wxStaticBoxSizer(wxVERTICAL, this, _("Digital ID details"));
    wxWindow* box = details->GetStaticBox();
    details->Add(new wxStaticText(box, wxID_ANY, _("Certificate Contents:")), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    m_contents = AddList(box, details, ID_DIGITALIDS_CONTENTS, {{_("Field"), 150}, {_("Value"), 475}}, kContentRows, 1,
                         false);
    details->Add(new wxStaticText(box, wxID_ANY, _("Certification Path:")), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    m_path = AddList(box, details, ID_DIGITALIDS_PATH,
                     {{_("Issued To"), 175}, {_("Issued By"), 175}, {_("Expiration Date"), 175},
                      {_("Certificate Store"), 100}},
                     kPathRows, 0, true);
    auto* actions = new wxBoxSizer(wxHORIZONTAL);
    details->Add(actions, 0, wxALIGN_RIGHT);
    m_transfer = AddButton(box, actions, ID_DIGITALIDS_TRANSFER, _("&Transfer ID to Token"), m_permissions.transfer);
    m_copy = AddButton(box, actions, ID_DIGITALIDS_COPY, _("Co&py Cert. to Personal Store"), m_permissions.copyToSystemStore);
    m_import = AddButton(box, actions, ID_DIGITALIDS_IMPORT_CHAIN, _("&Import Trust Chain"), m_permissions.importChain);
    m_delete = AddButton(box, actions, ID_DIGITALIDS_DELETE, _("&Delete Digital ID"), m_permissions.deleteDigitalId);
    m_view = AddButton(box, actions, ID_DIGITALIDS_VIEW, _("&View Certificate"), true);
    top->Add(details, 1, wxEXPAND | wxALL, 5);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    m_check = AddButton(this, bottom, ID_DIGITALIDS_CHECK_EXPIRY, _("Check &Expiration"), m_permissions.checkExpiry);
    // exists is true, so Close is always made and SetDefault has a button.
    wxButton* close = AddButton(this, bottom, wxID_OK, _("&Close"), true);
    close->SetDefault();
    top->Add(bottom, 0, wxALIGN_RIGHT);

    // The detail buttons stay disabled until a row's details are shown.
    for (wxButton* button : {m_transfer, m_copy, m_import, m_delete, m_view})
        EnableButton(button, false);
    SetSizerAndFit(top);
    Centre();
}

void CShowDigitalIDsDialog::EnableButton(wxButton* button, bool enable)
{
    if (button)
        button->Enable(enable);
}

// A scan given up (or cut short by a shut-down) leaves nothing to show: the dialog ends, or is
// never shown.
void CShowDigitalIDsDialog::EnumerateAndReport(wxWindow* errorParent)
{
    // The constructor passes the main window because the dialog is not shown yet; later refreshes
    // pass the dialog itself.
    wxString failure;
    const std::optional<bool> scanned =
        ScanDigitalIDsOffGuiThread(this, _("Refreshing..."), EnumerateSystemDigitalIDs, *this, failure);
    if (!scanned) {
        m_scanGivenUp = true;
        if (IsModal())
            EndModal(wxID_CANCEL);
        return;
    }
    FitListColumns(*m_personal);
    // false means the scan finished with a failure; its message is shown over errorParent.
    if (scanned && !*scanned)
        ShowError(errorParent, failure);
}

void CShowDigitalIDsDialog::AddDigitalID(std::unique_ptr<CDigitalID> record)
{
    // Rows are appended in the same order as m_records, so a row index is also an index into
    // m_records, as SelectedRecord assumes. The item data is the record's address, which moving
    // the unique_ptr into m_records keeps.
    const long row = m_personal->InsertItem(m_personal->GetItemCount(), record->SubjectName, PersonalIcon(*record));
    m_personal->SetItem(row, 1, record->IssuerName);
    m_personal->SetItem(row, 2, FormatDigitalIDDate(record->ValidTo));
    m_personal->SetItem(row, 3, record->Label);
    m_personal->SetItem(row, 4, record->TokenLabel);
    m_personal->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(record.get()));
    m_records.push_back(std::move(record));
}

void CShowDigitalIDsDialog::ClearDetails()
{
    m_contents->DeleteAllItems();
    m_path->DeleteAllItems();
    // The buttons depend on the selected record, so they are disabled along with the details.
    for (wxButton* button : {m_delete, m_import, m_transfer, m_copy, m_view})
        EnableButton(button, false);
}

void CShowDigitalIDsDialog::ClearDigitalIDs()
{
    ClearDetails();
    m_personal->DeleteAllItems();
    m_records.clear();
    // -1 means no selection, so SelectedRecord and ViewSelected find nothing until a new row is
    // picked.
    m_personalIndex = -1;
    m_pathIndex = -1;
    m_pathSelection = 0;
}

void CShowDigitalIDsDialog::Refresh()
{
    ClearDigitalIDs();
    ClearTokenCache();
    EnumerateAndReport(this);
}

bool CShowDigitalIDsDialog::CheckTrustChains(const CDigitalID& selected)
{
    // Only records on the selected record's token are checked. E.g. with three IDs on one token
    // and two on another, three copies are made. Originals and copies are appended together, so
    // index i pairs each original with its copy.
    std::vector<CDigitalID*> records;
    // The worker checks copies of its own: a gathering that a shut-down cuts short leaves it to
    // finish alone, after the records may have gone.
    auto copies = std::make_shared<std::vector<std::unique_ptr<CDigitalID>>>();
    for (const auto& record : m_records) {
        if (record->TokenSerial != selected.TokenSerial)
            continue;
        records.push_back(record.get());
        copies->push_back(record->Clone());
    }
    CTokenMonitor* monitor = m_monitor;
    // MayBeGivenUp: an empty result means the wait was abandoned.
    const std::optional<CK_RV> rv = CallModuleOffGuiThread(
        [monitor, copies] {
            for (const auto& copy : *copies)
                CTrustChainStatusThread(monitor, copy.get()).Entry();
            return CKR_OK;
        },
        ModuleCallKind::MayBeGivenUp);
    // Given up: ShowDetails returns without filling anything.
    if (!rv)
        return false;
    // A worker that could not start leaves the records unchecked; the details still show.
    if (*rv == CKR_OK) {
        for (size_t i = 0; i < records.size(); ++i)
            records[i]->TakeChainStatus(*(*copies)[i]);
    }
    return true;
}

void CShowDigitalIDsDialog::FillContents(const CDigitalID& record)
{
    const std::pair<wxString, wxString> rows[] = {
        {_("Version"), record.Version},
        {_("Serial Number"), record.SerialNumber},
        {_("Issuer"), record.IssuerDN},
        {_("Valid From"), FormatDigitalIDDate(record.ValidFrom)},
        {_("Valid To"), FormatDigitalIDDate(record.ValidTo)},
        {_("Subject"), record.SubjectDN},
        {_("Public Key"), record.KeyDescription},
    };
    for (const auto& [field, value] : rows) {
        const long row = m_contents->InsertItem(m_contents->GetItemCount(), field);
        m_contents->SetItem(row, 1, value);
    }
}

void CShowDigitalIDsDialog::FillPath(const CDigitalID& record)
{
    for (const auto& link : record.Chain) {
        const long row = m_path->InsertItem(m_path->GetItemCount(), link->SubjectName, PathIcon(*link));
        m_path->SetItem(row, 1, link->IssuerName);
        m_path->SetItem(row, 2, FormatDigitalIDDate(link->ValidTo));
        m_path->SetItem(row, 3, link->Category);
        m_path->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(link.get()));
    }
}

void CShowDigitalIDsDialog::UpdateButtons(const CDigitalID& record, bool pinUsable)
{
    EnableButton(m_view, true);
    const bool onToken = record.Location == OnToken;
    // Import needs a usable PIN and a complete chain that is not already on the token. Transfer
    // needs a usable token, a record held only in the system store and no recorded key-transfer
    // error. Copy is for token records, and delete follows the PIN alone.
    EnableButton(m_import, pinUsable && record.ChainComplete && !record.ChainOnToken);
    EnableButton(m_copy, onToken);
    EnableButton(m_transfer, m_monitor->HasUsableToken() && record.Location == SystemStoreOnly &&
                                 record.KeyTransferError == 0);
    EnableButton(m_delete, pinUsable);
}

void CShowDigitalIDsDialog::ShowDetails(CDigitalID& record)
{
    // Chains are gathered once per record. A record already checked goes straight to filling, with
    // a busy box only when its token must be read.
    const bool gather = !record.ChainChecked;
    const bool onToken = record.Location == OnToken;
    std::optional<CTokenState> token;
    {
        // Disabled meanwhile: an action started from a button would work on the record being
        // filled. One box for the gathering and the token's state: input queued as it goes meets
        // the details shown, with their buttons.
        std::optional<CBusyBox> busy;
        if (gather || onToken)
            busy.emplace(this, gather ? _("Gathering trust chain information...") : _("Refreshing..."), ModuleCallKind::MayBeGivenUp);
        // Returning here leaves the details cleared and the buttons disabled by SelectPersonal's
        // ClearDetails.
        if (gather && !CheckTrustChains(record))
            return;
        if (onToken) {
            // A token-state read that is given up ends the fill in the same way.
            token = ReadTokenStateBehindBox(TokenBySerial(record.TokenSerial));
            if (!token)
                return;
        }
    }
    FillContents(record);
    FillPath(record);
    FitListColumns(*m_contents);
    FitListColumns(*m_path);
    // Records not on a token have no token state, so pinUsable is false and import and delete stay
    // disabled for them.
    UpdateButtons(record, token && token->pinUsable);
}

CDigitalID* CShowDigitalIDsDialog::SelectedRecord() const
{
    // -1, as set by ClearDigitalIDs, or an index past the records gives null.
    if (m_personalIndex < 0 || static_cast<size_t>(m_personalIndex) >= m_records.size())
        return nullptr;
    return m_records[static_cast<size_t>(m_personalIndex)].get();
}

void CShowDigitalIDsDialog::OnPersonalSelected(wxListEvent& event)
{
    if (HoldSelectionChange())
        return;
    const long index = event.GetIndex();
    m_tokenEvents.Run([this, index] { SelectPersonal(index); });
}

void CShowDigitalIDsDialog::SelectPersonal(long index)
{
    // While set, HoldSelectionChange swallows list events arriving as ShowDetails yields to its
    // busy box.
    m_fillingDetails = true;
    m_personalIndex = index;
    ClearDetails();
    if (CDigitalID* record = SelectedRecord())
        ShowDetails(*record);
    // The View button then shows this record until a path row is picked.
    m_pathSelection = 0;
    m_fillingDetails = false;
    // A selection made during the fill is applied now. That calls SelectPersonal again, and the
    // chain stops once a fill passes with no change held.
    ApplyHeldSelectionChange();
}

// The details' busy box yields: a click on the list meanwhile would fill the details a second
// time into the half-filled lists. The change waits until they are shown.
bool CShowDigitalIDsDialog::HoldSelectionChange()
{
    if (m_fillingDetails)
        m_selectionChangeHeld = true;
    return m_fillingDetails;
}

// Only where the selection ended up counts, however many clicks were held.
void CShowDigitalIDsDialog::ApplyHeldSelectionChange()
{
    if (!m_selectionChangeHeld)
        return;
    m_selectionChangeHeld = false;
    // Reads where the list's selection is now rather than any event's index: clicks on rows 2 then
    // 4 during a fill leave only row 4 to show.
    const long selected = m_personal->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (selected < 0) {
        m_pathSelection = 0;
        ClearDetails();
    } else if (selected != m_personalIndex) {
        SelectPersonal(selected);
    }
}

void CShowDigitalIDsDialog::OnPersonalDeselected(wxListEvent&)
{
    if (HoldSelectionChange())
        return;
    m_pathSelection = 0;
    // Cleared only when no row stays selected, so a deselection while another row is selected
    // keeps the details.
    if (m_personal->GetSelectedItemCount() == 0)
        ClearDetails();
}

void CShowDigitalIDsDialog::OnPersonalActivated(wxListEvent& event)
{
    if (HoldSelectionChange())
        return;
    const long index = event.GetIndex();
    m_tokenEvents.Run([this, index] {
        SelectPersonal(index);
        // Viewing follows the fill within the same run, after the details and chain status are in
        // place.
        ViewSelected();
    });
}

void CShowDigitalIDsDialog::OnPathSelected(wxListEvent& event)
{
    // 1 makes ViewSelected show the chain link at m_pathIndex instead of the personal record.
    m_pathSelection = 1;
    m_pathIndex = event.GetIndex();
}

void CShowDigitalIDsDialog::OnPathDeselected(wxListEvent&)
{
    m_pathSelection = 1;
}

void CShowDigitalIDsDialog::OnPathActivated(wxListEvent& event)
{
    OnPathSelected(event);
    m_tokenEvents.Run([this] { ViewSelected(); });
}

void CShowDigitalIDsDialog::OnContentsSelected(wxListEvent& event)
{
    // The contents list is only for reading: a selection there is undone at once.
    m_contents->SetItemState(event.GetIndex(), 0, wxLIST_STATE_SELECTED);
}

void CShowDigitalIDsDialog::OnViewCertificate(wxCommandEvent&)
{
    m_tokenEvents.Run([this] { ViewSelected(); });
}

void CShowDigitalIDsDialog::ViewSelected()
{
    const CDigitalID* record = SelectedRecord();
    // Path mode with an index inside the selected record's chain picks that link; otherwise the
    // personal record itself is shown.
    if (m_pathSelection == 1 && record && m_pathIndex >= 0 && static_cast<size_t>(m_pathIndex) < record->Chain.size())
        record = record->Chain[static_cast<size_t>(m_pathIndex)].get();
    if (!record)
        return;
    // A certificate missing from the system store is offered for registration first; answering no
    // still opens the viewer.
    if (!record->InSystemStore &&
        AskQuestion(this, _("This certificate is currently not registered.\n") +
                              _("Your Digital ID cannot be used properly while\nthis certificate is not registered.\n\n") +
                              _("Would you like to register it now?"))) {
        RegisterOnToken(*record);
        return;
    }
    ViewRecord(*record);
}

void CShowDigitalIDsDialog::ViewRecord(const CDigitalID& record)
{
    CCertificate certificate(record.Encoded);
    CViewCertificateDialog viewer(this, &certificate, record.ChainComplete);
    viewer.ShowModal();
}

void CShowDigitalIDsDialog::RegisterOnToken(const CDigitalID& record)
{
    ClearTokenCache();
    CTokenMonitor* monitor = m_monitor;
    // The serial is copied because the worker must not reach the record, which ClearDigitalIDs
    // below destroys.
    const CByteBuffer serial = record.TokenSerial;
    const std::optional<CK_RV> rv = CallBehindBusyBox<CK_RV>(this, _("Refreshing..."), ModuleCallKind::RunsToItsEnd, [monitor, serial] {
        return RegisterCertificates(
            [&](CK_SESSION_HANDLE& session) { return monitor->OpenSessionBySerial(serial, session); });
    });
    // An empty result returns without touching the list.
    if (!rv)
        return;
    if (*rv != CKR_OK) {
        ShowError(this, _("Could not open a session to the token"));
        return;
    }
    // After success, the list is rebuilt from a fresh scan. record refers into m_records and is
    // not used past this point.
    ClearDigitalIDs();
    EnumerateAndReport(this);
}

void CShowDigitalIDsDialog::OnCopyToSystemStore(wxCommandEvent&)
{
    m_tokenEvents.Run([this] { CopySelectedToSystemStore(); });
}

void CShowDigitalIDsDialog::CopySelectedToSystemStore()
{
    const CDigitalID* record = SelectedRecord();
    if (!record)
        return;
    const wxString question = _("This will copy the certificate of the following Digital ID\ninto your personal "
                                "certificate store on this computer:\n") +
                              wxString::Format(_("Issued To: %s\n"), record->SubjectName) +
                              wxString::Format(_("Issued By: %s\n"), record->IssuerName) + _("Expiration Date: ") +
                              FormatDigitalIDDate(record->ValidTo) + "\n" +
                              _("Programs that read your certificate store then find the certificate\nwhile the "
                                "token is out; its private key stays on the token.\n\n") +
                              _("Do you want to do so?");
    if (!AskQuestion(this, question))
        return;
    // The tokens' store reads the certificates from the tokens. Its error is the thread's own.
    const CByteBuffer thumbprint = record->Thumbprint;
    auto error = std::make_shared<std::pair<uint32_t, std::string>>();
    const std::optional<CK_RV> copied =
        CallBehindBusyBox<CK_RV>(this, _("Copying the certificate..."), ModuleCallKind::RunsToItsEnd, [thumbprint, error] {
            if (CopyTokenCertificateToSystemStore(thumbprint))
                return CKR_OK;
            *error = {platform::GetLastCertError(), platform::GetLastCertErrorReason()};
            return CKR_GENERAL_ERROR;
        });
    if (!copied)
        return;
    // The reason text is preferred; only when it is empty is the numeric error turned into text by
    // CryptoErrorText.
    if (*copied == CKR_OK)
        ShowInformation(this, _("The certificate was copied to your personal certificate store."));
    else
        ShowError(this, wxString::Format(_("Failed to copy the certificate to your personal certificate store: %s"),
                                         error->second.empty() ? CryptoErrorText(error->first, 0, 0)
                                                               : wxString::FromUTF8(error->second)));
}

void CShowDigitalIDsDialog::OnCheckExpiration(wxCommandEvent&)
{
    m_tokenEvents.Run([this] { CheckExpiration(); });
}

void CShowDigitalIDsDialog::CheckExpiration()
{
    CExpirationDialog dialog(this, false);
    // The expiration dialog is shown only when it found certificates to list; otherwise a message
    // says that none did.
    if (dialog.GetCertificateCount() > 0) {
        dialog.ShowModal();
        return;
    }
    // A setting of 0, the default, gives the message without a period. A stored value above
    // INT32_MAX turns negative in the cast and gets the same message.
    const auto warnDays = static_cast<int32_t>(GetSettings().ReadSettingDword("kestrova.expiration.warndays", 0));
    ShowInformation(this, warnDays > 0 ? wxString::Format(_("No Digital IDs have expired or are about to expire in "
                                                            "the next %d days"),
                                                          static_cast<int>(warnDays))
                                       : _("No Digital IDs have expired"));
}

void CShowDigitalIDsDialog::OnTokenEvent(CThreadEvent& event)
{
    // Token events go to m_tokenEvents, which hands the slot to ApplyTokenEvent through the
    // constructor's callback.
    m_tokenEvents.Receive(event.GetSlotId());
}

void CShowDigitalIDsDialog::ApplyTokenEvent(CK_SLOT_ID slot)
{
    // m_slotMap holds, per slot, whether the slot was last seen in service, and only a change
    // acts. Going out of service triggers a rescan; coming into service registers the new token's
    // certificates. E.g. a second event for a slot already marked and still operational does
    // nothing.
    const std::optional<CTokenState> state = m_monitor->GetTokenInfo(slot);
    const bool operational = state && state->IsOperational();
    const auto known = m_slotMap.find(slot);
    const bool mapped = known != m_slotMap.end() && known->second;
    if (!operational && mapped) {
        m_slotMap[slot] = false;
        Refresh();
    } else if (operational && !mapped) {
        m_slotMap[slot] = true;
        RegisterNewToken(slot);
    }
}

void CShowDigitalIDsDialog::RegisterNewToken(CK_SLOT_ID slot)
{
    const std::optional<CK_RV> rv = CallModuleBehindBusyBox(this, _("Refreshing..."), ModuleCallKind::MayBeGivenUp, [slot] {
        return RegisterCertificates([slot](CK_SESSION_HANDLE& session) {
            return OpenSlotSession(GetCryptokiLibrary()->GetFunctionList(), slot, session);
        });
    });
    // rv != CKR_OK also holds for an empty optional, so a given-up call and a failed one both
    // return without a refresh.
    if (rv != CKR_OK)
        return;
    Refresh();
    Enable(true);
    wxYield();
}
