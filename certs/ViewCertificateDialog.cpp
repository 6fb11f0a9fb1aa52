/*
 * Builds and runs the certificate viewer. The constructor first settles the heading text and icon
 * name from the chain flag and the expiry setting. It then creates the icon, four read-only field
 * lists and the purposes list, fills them from the certificate, sizes them to their contents and
 * binds the handlers. Selections in every list are undone as soon as they happen. The save button
 * writes the certificate's DER as PEM to a file picked in a chooser.
 */
#include "certs/ViewCertificateDialog.h"

#include <algorithm>
#include <cstdint>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "certs/Certificate.h"
#include "certs/DigitalID.h"
#include "certs/PEMCert.h"
#include "core/Settings.h"
#include "resources/IconResources.h"
#include "shell/DialogHelpers.h"
#include "shell/MessageDialog.h"

namespace {

constexpr int kIconSide = 32;
// List heights are rounded up to a multiple of this.
constexpr int kListHeightStep = 4;
// Added to the two column widths to make a list's width.
constexpr int kListWidthMargin = 20;
const wxSize kPurposesSize(300, 80);

void AddRow(wxListCtrl* list, const wxString& field, const wxString& value)
{
    const long row = list->InsertItem(list->GetItemCount(), field);
    list->SetItem(row, 1, value);
}

void AddRows(wxListCtrl* list, const CCertificate::FieldList& fields)
{
    for (const CCertificate::Field& field : fields)
        AddRow(list, field.first, field.second);
}

int ColumnWidth(wxListCtrl* list, int column)
{
    return list->GetColumnWidth(column);
}

// The height of one row as the list draws it; before the list has been laid out, the font's.
int RowHeight(wxListCtrl* list)
{
    wxRect rect;
    if (list->GetItemCount() > 0 && list->GetItemRect(0, rect) && rect.height > 0)
        return rect.height;
    // A guess of the character height plus 4 pixels, used when no row has a measurable rectangle.
    return list->GetCharHeight() + 4;
}

// Grows the height in steps until the list shows that many rows.
void SizeList(wxListCtrl* list, int width, int rows)
{
    // The frame pixels outside the client area, taken as 0 if the sizes give a negative
    // difference.
    const int border = list->GetSize().y - list->GetClientSize().y;
    const int needed = RowHeight(list) * rows + std::max(border, 0);
    // For example, a row height of 17, 3 rows and a border of 2 need 53 pixels, and the loop stops
    // at 56.
    int height = kListHeightStep;
    while (height < needed)
        height += kListHeightStep;
    list->SetMinSize(wxSize(width, height));
    list->SetSize(wxSize(width, height));
}

wxString FormatDate(const wxDateTime& date)
{
    // An invalid date shows as an empty cell; valid ones are shown in local time.
    return date.IsValid() ? date.Format("%Y-%m-%d %H:%M:%S", wxDateTime::Local) : wxString();
}

}  // namespace

CViewCertificateDialog::CViewCertificateDialog(wxWindow* parent, CCertificate* certificate, bool trustChainComplete)
    : wxDialog(parent, wxID_ANY, _("Certificate"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_certificate(certificate)
{
    // Must run before the icon and heading label are created, since both read what it sets; it
    // reads m_certificate, which is already set above.
    ChooseHeading(trustChainComplete);

    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* headingRow = new wxBoxSizer(wxHORIZONTAL);
    m_icon = new wxStaticBitmap(this, wxID_ANY, LoadIconResource(m_iconName, wxSize(kIconSide, kIconSide)));
    m_headingText = CreateBoldLabel(this, m_heading);
    headingRow->Add(m_icon, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    headingRow->Add(m_headingText, 1, wxALIGN_CENTER_VERTICAL);
    column->Add(headingRow, 0, wxALL | wxEXPAND, 10);

    // Subject, issuer and purposes stretch with the dialog (proportion 1), while the information
    // and fingerprint lists keep their height.
    m_subject = AddFieldList(column, _("Issued To:"), ID_SUBJECT_LIST, 1);
    m_issuer = AddFieldList(column, _("Issuer Information:"), ID_ISSUER_LIST, 1);
    m_information = AddFieldList(column, _("Certificate Information:"), ID_INFORMATION_LIST, 0);

    column->Add(CreateBoldLabel(this, _("This certificate is intended to:")), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    m_purposes = new wxListBox(this, ID_PURPOSES_LIST, wxDefaultPosition, kPurposesSize, 0, nullptr,
                               wxLB_SINGLE | wxBORDER_SUNKEN);
    m_purposes->SetMinSize(kPurposesSize);
    column->Add(m_purposes, 1, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 10);

    m_fingerprints = AddFieldList(column, _("Fingerprints:"), ID_FINGERPRINT_LIST, 0);

    auto* save = new wxButton(this, ID_SAVE_TO_FILE, _("&Save to File..."));
    auto* close = new wxButton(this, wxID_OK, _("&Close"));
    close->SetDefault();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(save, 0, wxRIGHT, 5);
    buttons->Add(close, 0);
    column->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);

    // Filling comes before sizing because the columns are autosized to their contents. Sizing
    // comes before SetSizerAndFit so that the new minimum sizes decide the dialog's size.
    FillLists();
    SizeLists();
    CancelOnCloseAndEscape(*this);
    SetSizerAndFit(column);
    CentreOnParent(wxBOTH);

    Bind(wxEVT_BUTTON, &CViewCertificateDialog::SaveToFile, this, ID_SAVE_TO_FILE);
    for (wxListCtrl* list : {m_subject, m_issuer, m_information, m_fingerprints})
        list->Bind(wxEVT_LIST_ITEM_SELECTED, &CViewCertificateDialog::OnListSelected, this);
    m_purposes->Bind(wxEVT_LISTBOX, &CViewCertificateDialog::OnPurposeSelected, this);
}

wxString CViewCertificateDialog::GetHeading() const
{
    return m_headingText->GetLabel();
}

void CViewCertificateDialog::ChooseHeading(bool trustChainComplete)
{
    m_heading = _("Certificate Information");
    m_iconName = "cert";
    if (!trustChainComplete) {
        m_heading += "\n" + _("Could not locate the complete trust chain for this certificate");
        m_iconName = "warncert";
    }

    // The setting is read as an unsigned word and cast, so values above 0x7FFFFFFF become
    // negative. A negative value, like a missing expiry date, turns the expiry warning off, and 0
    // is passed as the default.
    const auto warnDays = static_cast<int32_t>(GetSettings().ReadSettingDword("kestrova.expiration.warndays", 0));
    const wxDateTime& validTo = m_certificate->GetValidTo();
    if (warnDays < 0 || !validTo.IsValid())
        return;
    const wxDateTime now = wxDateTime::Now();
    // In milliseconds, not as a date span: a period of 0x7FFFFFFF days is beyond the toolkit's dates.
    if (!WithinWarningPeriod(now.GetValue().GetValue(), validTo.GetValue().GetValue(), warnDays))
        return;

    // Inside the warning period, a date already past gives the expired text and icon, and either
    // expiry icon replaces warncert.
    const bool expired = validTo < now;
    // With a complete chain, the heading gets a blank line before the warning; after the chain
    // warning, the expiry warning goes straight on the next line.
    if (trustChainComplete)
        m_heading += "\n";
    m_heading += "\n";
    m_heading += expired ? _("This certificate has expired")
                         : wxString::Format(_("This certificate will expire in the next %d days"), warnDays);
    m_iconName = expired ? "expcert" : "wexpcert";
}

wxListCtrl* CViewCertificateDialog::AddFieldList(wxSizer* column, const wxString& caption, int id, int proportion)
{
    column->Add(CreateBoldLabel(this, caption), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    auto* list = new wxListCtrl(this, id, wxDefaultPosition, wxDefaultSize,
                                wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    list->InsertColumn(0, _("Field"));
    list->InsertColumn(1, _("Value"));
    column->Add(list, proportion, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 10);
    return list;
}

void CViewCertificateDialog::FillLists()
{
    AddRows(m_subject, m_certificate->GetSubjectAttributes());
    AddRows(m_issuer, m_certificate->GetIssuerAttributes());
    AddRow(m_information, _("Serial Number"), m_certificate->GetSerialText());
    AddRow(m_information, _("Valid from"), FormatDate(m_certificate->GetValidFrom()));
    AddRow(m_information, _("Valid to"), FormatDate(m_certificate->GetValidTo()));
    AddRows(m_fingerprints, m_certificate->GetFingerprints());

    wxArrayString purposes = m_certificate->GetKeyUsageTexts();
    for (const wxString& purpose : m_certificate->GetExtendedKeyUsageTexts())
        purposes.Add(purpose);
    if (purposes.IsEmpty())
        purposes.Add(_("unspecified"));
    m_purposes->Set(purposes);
}

void CViewCertificateDialog::SizeLists()
{
    for (wxListCtrl* list : {m_subject, m_issuer, m_information, m_fingerprints}) {
        list->SetColumnWidth(0, wxLIST_AUTOSIZE);
        list->SetColumnWidth(1, wxLIST_AUTOSIZE);
    }
    int fieldWidth = 0;
    int valueWidth = 0;
    // The fingerprint list is left out of the shared widths, so its columns keep their autosized
    // widths and count only toward the overall list width.
    for (wxListCtrl* list : {m_subject, m_issuer, m_information}) {
        fieldWidth = std::max(fieldWidth, ColumnWidth(list, 0));
        valueWidth = std::max(valueWidth, ColumnWidth(list, 1));
    }
    for (wxListCtrl* list : {m_subject, m_issuer, m_information}) {
        list->SetColumnWidth(0, fieldWidth);
        list->SetColumnWidth(1, valueWidth);
    }
    // All four lists get the same width: the wider of the shared columns and the fingerprint
    // columns, each plus the margin.
    const int width = std::max(fieldWidth + valueWidth + kListWidthMargin,
                               ColumnWidth(m_fingerprints, 0) + ColumnWidth(m_fingerprints, 1) + kListWidthMargin);
    // Row counts set the visible height; the information list holds exactly its three rows.
    SizeList(m_subject, width, 4);
    SizeList(m_issuer, width, 4);
    SizeList(m_information, width, 3);
    SizeList(m_fingerprints, width, 2);
}

void CViewCertificateDialog::OnListSelected(wxListEvent& event)
{
    // The lists only display; a row the user picks is given back at once.
    auto* list = static_cast<wxListCtrl*>(event.GetEventObject());
    list->SetItemState(event.GetIndex(), 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

void CViewCertificateDialog::OnPurposeSelected(wxCommandEvent&)
{
    // Like the field lists, the purposes list only displays, so any selection is removed.
    m_purposes->SetSelection(wxNOT_FOUND);
}

void CViewCertificateDialog::SaveToFile(wxCommandEvent&)
{
    wxFileDialog chooser(this, _("Save Certificate"), ChooserFolder(wxString()), wxEmptyString, SaveWildcard(),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    wxString path;
    // SaveTo runs only when the user confirms and ChosenSavePath yields a path.
    if (chooser.ShowModal() == wxID_OK && ChosenSavePath(chooser, path))
        SaveTo(path);
}

wxString CViewCertificateDialog::SaveWildcard()
{
    return FileChooserWildcard({{_("PEM Certificate Files"), "*.pem"}});
}

void CViewCertificateDialog::SaveTo(const wxString& path)
{
    const SaveOutcome saved = CPEMCert(m_certificate->GetDer()).WriteFile(path);
    // A SaveOutcome that tests true means the file was written; otherwise SaveFailureText turns it
    // and the path into the message.
    if (saved)
        return;
    CMessageDialog box(this, _("Error"), SaveFailureText(saved, path), wxICON_ERROR);
    box.ShowModal();
}
