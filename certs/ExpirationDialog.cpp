/*
 * Shows the IDs that have expired or expire soon in a list with a View Certificate button and, at
 * start-up, a check box to stop warning about them. The constructor builds the layout, then runs
 * the expiry scan off the GUI thread with the dialog itself as the sink. Each record thus arrives
 * through AddCertificate and is owned by m_records, and its list row points at it. Start-up
 * records already under the per-user suppression key are dropped. When the start-up dialog closes
 * with the box checked, the destructor writes every listed ID under that key.
 */
#include "certs/ExpirationDialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "certs/Certificate.h"
#include "certs/DigitalID.h"
#include "certs/DigitalIDScan.h"
#include "certs/ShowDigitalIDsDialog.h"
#include "certs/ViewCertificateDialog.h"
#include "core/RegistryChanges.h"
#include "core/RegistryHelpers.h"
#include "core/Settings.h"
#include "resources/IconResources.h"
#include "shell/ListColumns.h"
#include "shell/ListSelection.h"
#include "shell/MessageHelpers.h"

// Each suppressed ID is a subkey of this key named by its thumbprint in upper-case hex, and it
// holds the ID's end time as ValidTo.
const wxString kAboutToExpireKey = "Software\\Holvenar\\Kestrova\\2.0\\Cache\\AboutToExpireCertificates";

namespace {

constexpr uint32_t kValidToUnknown = 0xFFFFFFFF;
// The rows the list shows whole.
constexpr int kRows = 5;

wxString SubkeyName(const CDigitalID& record)
{
    // Each thumbprint byte becomes two upper-case hex digits, so a 20-byte SHA-1 gives a
    // 40-character name.
    CByteBuffer hex = CByteBuffer::ToHex(record.Thumbprint, "%.2X");
    return wxString::FromAscii(hex.AsText());
}

uint32_t ValidToSeconds(int64_t milliseconds)
{
    // Milliseconds become whole seconds kept to 32 bits; a negative time, or one of 0x7FFFFFFF
    // seconds or more, becomes kValidToUnknown. For example, 1,700,000,000,500 ms gives
    // 1,700,000,000.
    const int64_t seconds = milliseconds / 1000;
    return milliseconds < 0 || seconds >= 0x7FFFFFFF ? kValidToUnknown : static_cast<uint32_t>(seconds);
}

}  // namespace

wxBEGIN_EVENT_TABLE(CExpirationDialog, wxDialog)
    EVT_LIST_ITEM_SELECTED(ID_EXPIRATION_LIST, CExpirationDialog::OnItemSelected)
    EVT_LIST_ITEM_ACTIVATED(ID_EXPIRATION_LIST, CExpirationDialog::OnItemActivated)
    EVT_BUTTON(ID_EXPIRATION_VIEW, CExpirationDialog::OnViewCertificate)
wxEND_EVENT_TABLE()

CExpirationDialog::CExpirationDialog(wxWindow* parent, bool startup)
    : wxDialog(parent, wxID_ANY, _("Certificate Expiration Warning"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      m_parent(parent),
      m_startup(startup)
{
    // The warning period only goes into the heading text; the scan reads the setting again on its
    // own.
    BuildLayout(static_cast<int>(GetSettings().ReadSettingDword("kestrova.expiration.warndays", 0)));
    // The check asked for from the list counts what the list marks; the start-up warning keeps to
    // the IDs on a token.
    const ExpiryScope scope = startup ? ExpiryScope::OnToken : ExpiryScope::Personal;
    wxString failure;
    // The records reach AddCertificate during this call, on this thread, once the wait has ended.
    const std::optional<bool> scanned = ScanDigitalIDsOffGuiThread(
        this, _("Looking for expiring Digital IDs..."),
        [scope](IDigitalIDSink& sink) { return ScanExpiringDigitalIDs(sink, scope); }, *this, failure);
    // The columns are fitted once all rows are in.
    FitListColumns(*m_list);
    // A shut-down that cut the wait short shows nothing; only a store that couldn't be opened
    // shows its failure.
    if (scanned && !*scanned)
        ShowError(m_parent, failure);
}

CExpirationDialog::~CExpirationDialog()
{
    wxString failure;
    // m_check exists only in the start-up dialog, so the m_startup test must come first.
    if (m_startup && m_check->IsChecked() && !RememberCertificates(failure))
        ShowError(m_parent, wxString::Format(_("Failed to disable the warning on all Digital IDs: %s"), failure));
    ClearList();
}

void CExpirationDialog::BuildLayout(int warnDays)
{
    const wxBitmap icon = LoadIconResource("warncert");
    if (icon.IsOk()) {
        wxIcon windowIcon;
        windowIcon.CopyFromBitmap(icon);
        SetIcon(windowIcon);
    }
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* heading = new wxBoxSizer(wxHORIZONTAL);
    heading->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_OTHER)), 0,
                 wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxTOP, 5);
    const wxString text =
        wxString::Format(_("One or more certificates have expired or are about to expire in the next %d days.\n"),
                         warnDays) +
        _("Please contact your certificate provider to renew them.\n") +
        _("Failure to do so, will render the certificates unusable after they have expired.");
    heading->Add(new wxStaticText(this, wxID_ANY, text), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    top->Add(heading);

    m_list = new wxListCtrl(this, ID_EXPIRATION_LIST, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_SORT_HEADER | wxBORDER_SIMPLE);
    AppendListColumns(*m_list, {{_("Issued To"), 125}, {_("Issued By"), 125}, {_("Expiration Date"), 125},
                                {_("Token Label"), 150}});
    // The same size serves as initial and minimum size, so resizing never makes the list shorter
    // than kRows rows.
    const wxSize listSize(ScaledWidth(*this, 535), ListHeightForRows(*m_list, kRows));
    m_list->SetInitialSize(listSize);
    m_list->SetMinSize(listSize);
    top->Add(m_list, 1, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Only the start-up warning gets the check box. The button row then stretches to hold it;
    // otherwise the row is right-aligned.
    if (m_startup) {
        m_check = new wxCheckBox(this, wxID_ANY, _("Don't show this warning again for these certificates"),
                                 wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
        buttons->Add(m_check, 1, wxEXPAND | wxALL, 5);
    }
    m_view = new wxButton(this, ID_EXPIRATION_VIEW, _("&View Certificate"));
    // The button stays off until a row is selected.
    m_view->Enable(false);
    buttons->Add(m_view, 0, wxALL, 5);
    auto* close = new wxButton(this, wxID_OK, _("&Close"));
    close->SetDefault();
    buttons->Add(close, 0, wxALL, 5);
    top->Add(buttons, 0, m_startup ? static_cast<int>(wxEXPAND) : static_cast<int>(wxALIGN_RIGHT));
    SetSizerAndFit(top);
    Centre();
}

void CExpirationDialog::AddCertificate(std::unique_ptr<CDigitalID> record)
{
    // "Don't show this warning again" is the start-up warning's: the check the user asks for
    // lists every ID the list marks.
    if (m_startup && IsWarningSuppressed(*record))
        return;
    const long row = m_list->InsertItem(m_list->GetItemCount(), record->SubjectName);
    m_list->SetItem(row, 1, record->IssuerName);
    m_list->SetItem(row, 2, FormatDigitalIDDate(record->ValidTo));
    m_list->SetItem(row, 3, record->TokenLabel);
    // A row's data is the raw record pointer, which stays valid while m_records holds the record.
    m_list->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(record.get()));
    m_records.push_back(std::move(record));
    // Each added row sets the selection back to the first row.
    SelectFirstRow(*m_list);
}

bool CExpirationDialog::IsWarningSuppressed(const CDigitalID& record)
{
    HKEY key = nullptr;
    // With no parent key, nothing is suppressed.
    if (OpenRegistryKey(HKEY_CURRENT_USER, kAboutToExpireKey, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    HKEY subkey = nullptr;
    // Only whether the subkey exists matters; its stored ValidTo is not compared.
    const bool found = OpenRegistryKey(key, SubkeyName(record), KEY_READ, &subkey) == ERROR_SUCCESS;
    if (found)
        CloseRegistryKey(subkey);
    CloseRegistryKey(key);
    return found;
}

bool CExpirationDialog::RememberCertificates(wxString& failure)
{
    CRegistryChanges changes(HKEY_CURRENT_USER);
    // Every key and value is gathered and then written by one Apply, with the parent key created
    // before the subkeys under it.
    changes.CreateKey(kAboutToExpireKey);
    for (const auto& record : m_records) {
        const wxString subkey = kAboutToExpireKey + "\\" + SubkeyName(*record);
        changes.CreateKey(subkey);
        changes.SetDword(subkey, "ValidTo", ValidToSeconds(record->ValidTo));
    }
    const uint32_t result = changes.Apply();
    // On failure, the registry's text comes back through failure, together with false.
    if (result != ERROR_SUCCESS)
        failure = RegistryFailureText(result);
    return result == ERROR_SUCCESS;
}

void CExpirationDialog::ClearList()
{
    // The rows are removed before the records, so no row outlives the record its data points at.
    m_list->DeleteAllItems();
    m_records.clear();
    // -1 means no selection, and OnViewCertificate does nothing for it.
    m_selected = -1;
}

void CExpirationDialog::OnItemSelected(wxListEvent& event)
{
    m_selected = event.GetIndex();
    m_view->Enable(true);
}

void CExpirationDialog::OnItemActivated(wxListEvent& event)
{
    // Activating a row selects it first, then opens the viewer just as the button would.
    OnItemSelected(event);
    wxCommandEvent click;
    OnViewCertificate(click);
}

void CExpirationDialog::OnViewCertificate(wxCommandEvent&)
{
    // A stale or missing selection index is ignored.
    if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_records.size())
        return;
    const CDigitalID& record = *m_records[static_cast<size_t>(m_selected)];
    CCertificate certificate(record.Encoded);
    // ChainComplete decides whether the viewer warns about a missing chain; the expiry scan set it
    // to true.
    CViewCertificateDialog viewer(this, &certificate, record.ChainComplete);
    viewer.ShowModal();
}
