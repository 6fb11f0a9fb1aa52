/*
 * Collects the digital ID file, its password, the label choice and the CA choice, and accepts only
 * a file that opens with that password: OnOk checks it off the GUI thread under a busy box and
 * ends the dialog with wxID_OK on success. OK stays disabled while the file name is empty, and
 * Enter in any of the three text fields posts an OK click. The getters read the controls directly,
 * giving what they hold when called.
 */
#include "certs/P12Import/ImportP12Dialog.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "certs/P12Import/P12File.h"
#include "core/Utf8Secret.h"
#include "shell/BusyBox.h"
#include "shell/DialogHelpers.h"
#include "shell/EventLoopWait.h"
#include "shell/MessageHelpers.h"
#include "shell/SecretText.h"
#include "shell/SecureTextControl.h"

namespace {

// A PKCS #12 password has no length rule of its own; this only bounds what one may type.
constexpr unsigned kMaxPasswordBytes = 1024;

// Lays out a label, a stretching field and an optional trailing control as one row with a 10 pixel
// margin, and returns the label so AlignFields can size it.
wxStaticText* AddLabelledRow(wxWindow* parent, wxSizer* column, const wxString& label, wxWindow* field,
                             wxWindow* extra = nullptr)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* text = new wxStaticText(parent, wxID_ANY, label);
    row->Add(text, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(field, 1, wxALIGN_CENTER_VERTICAL);
    if (extra != nullptr)
        row->Add(extra, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(row, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 10);
    return text;
}

// The rows lie apart (the check boxes come between them): their labels take one width, so that
// the fields start in one column.
void AlignFields(std::initializer_list<wxStaticText*> labels)
{
    // With labels 90, 120 and 140 pixels wide, all three get a minimum width of 140 and keep their
    // own heights.
    int widest = 0;
    for (wxStaticText* label : labels)
        widest = std::max(widest, label->GetBestSize().GetWidth());
    for (wxStaticText* label : labels)
        label->SetMinSize(wxSize(widest, label->GetBestSize().GetHeight()));
}

}  // namespace

CImportP12Dialog::CImportP12Dialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Import Digital ID"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    auto* column = new wxBoxSizer(wxVERTICAL);

    m_fileName = new wxTextCtrl(this, ID_FILE_NAME, wxEmptyString, wxDefaultPosition, wxSize(250, -1),
                                wxTE_PROCESS_ENTER);
    auto* browse =
        new wxBitmapButton(this, ID_BROWSE, wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_BUTTON));
    wxStaticText* fileText = AddLabelledRow(this, column, _("Digital ID file:"), m_fileName, browse);

    m_importCa = new wxCheckBox(this, ID_IMPORT_CA, _("Import CA certificates"));
    // CA certificates are imported unless the user unticks this.
    m_importCa->SetValue(true);
    column->Add(m_importCa, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    m_customLabel = new wxCheckBox(this, ID_CUSTOM_LABEL, _("Set the label of the ID on the token to a non-default value"));
    column->Add(m_customLabel, 0, wxLEFT | wxRIGHT | wxTOP, 10);

    m_label = new wxTextCtrl(this, ID_LABEL, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    // Enabled only while the custom label box is ticked; GetLabel returns its text either way.
    m_label->Enable(false);
    wxStaticText* labelText = AddLabelledRow(this, column, _("Label on token:"), m_label);

    m_password = new CSecureTextControl(this, ID_PASSWORD, 0, kMaxPasswordBytes,
                                        wxSize(CSecureTextControl::GetDefaultWidth(), -1), true, wxTE_PROCESS_ENTER);
    // The password may be empty; only the file name decides whether OK is enabled.
    wxStaticText* passwordText = AddLabelledRow(this, column, _("Digital ID password:"), m_password);
    AlignFields({fileText, labelText, passwordText});

    m_ok = new wxButton(this, wxID_OK, _("&OK"));
    m_ok->SetDefault();
    // UpdateOk enables it once the file name has text.
    m_ok->Enable(false);
    column->Add(CreateOkCancelRow(m_ok, new wxButton(this, wxID_CANCEL, _("&Cancel"))), 0, wxALL | wxALIGN_RIGHT, 10);

    CancelOnCloseAndEscape(*this);
    SetSizerAndFit(column);
    CentreOnParent(wxBOTH);
    m_fileName->SetFocus();

    // Bound after layout and focus are set, so the handlers see only the user's changes from here
    // on.
    for (wxWindow* field : std::initializer_list<wxWindow*>{m_fileName, m_label, m_password}) {
        field->Bind(wxEVT_TEXT, &CImportP12Dialog::OnTextChanged, this);
        field->Bind(wxEVT_TEXT_ENTER, &CImportP12Dialog::OnEnter, this);
    }
    Bind(wxEVT_CHECKBOX, &CImportP12Dialog::OnCustomLabel, this, ID_CUSTOM_LABEL);
    Bind(wxEVT_BUTTON, &CImportP12Dialog::OnBrowse, this, ID_BROWSE);
    Bind(wxEVT_BUTTON, &CImportP12Dialog::OnOk, this, wxID_OK);
}

wxString CImportP12Dialog::GetFileName() const
{
    return m_fileName->GetValue();
}

wxString CImportP12Dialog::GetPassword() const
{
    return m_password->GetValue();
}

wxString CImportP12Dialog::GetLabel() const
{
    return m_label->GetValue();
}

bool CImportP12Dialog::GetImportCaCertificates() const
{
    return m_importCa->GetValue();
}

bool CImportP12Dialog::GetUseCustomLabel() const
{
    return m_customLabel->GetValue();
}

void CImportP12Dialog::OnTextChanged(wxCommandEvent& event)
{
    // Skip lets the text event reach the control's other handlers too.
    event.Skip();
    UpdateOk();
}

void CImportP12Dialog::OnEnter(wxCommandEvent&)
{
    // Enter with no file name is ignored; otherwise the click is posted, so OnOk runs after this
    // handler has returned.
    if (m_fileName->IsEmpty())
        return;
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(m_ok);
    wxPostEvent(this, ok);
}

void CImportP12Dialog::OnCustomLabel(wxCommandEvent&)
{
    m_label->Enable(m_customLabel->GetValue());
}

void CImportP12Dialog::OnBrowse(wxCommandEvent&)
{
    const wxString current = m_fileName->GetValue();
    // The chooser opens in the folder that ChooserFolder gives for the typed path and preselects
    // its file name.
    wxFileDialog chooser(this, _("Select a Digital ID File"), ChooserFolder(current), wxFileName(current).GetFullName(),
                         FileChooserWildcard({{_("Digital ID Files"), "*.pfx;*.p12"}}),
                         wxFD_OPEN);
    if (chooser.ShowModal() != wxID_OK)
        return;
    ShowChosenPath(*m_fileName, chooser.GetPath());
    // Called directly, so OK reflects the chosen path at once.
    UpdateOk();
}

void CImportP12Dialog::OnOk(wxCommandEvent&)
{
    // Guards against an empty file name however the OK event arrives, posted by Enter or clicked.
    if (m_fileName->IsEmpty())
        return;
    const wxString path = GetFileName();
    wxString typed = GetPassword();
    // Shared with the check, which a shut-down may leave running; wiped when both are done.
    auto password = std::make_shared<const CUtf8Secret>(typed);
    // The plain copy goes at once; only the UTF-8 secret remains, shared with the check.
    WipeText(typed);
    using Outcome = std::pair<CK_RV, wxString>;
    std::optional<Outcome> checked;
    {
        // The busy box lasts only this block, so it is gone before any error shows or the dialog
        // ends.
        const CBusyBox busy(this, _("Checking the Digital ID file..."), ModuleCallKind::MayBeGivenUp);
        // The lambda holds its own copies of path and the shared secret, so it needs nothing from
        // this frame.
        checked = CallOffGuiThread<Outcome>(
            [path, password] {
                CP12File file;
                const CK_RV rv = file.Open(path, *password);
                return Outcome(rv, file.Refusal());
            },
            ModuleCallKind::MayBeGivenUp);
    }
    // With no outcome the dialog stays open as it was, with nothing shown.
    if (!checked)
        return;
    const auto& [rv, refusal] = *checked;
    if (rv == CKR_OK) {
        EndModal(wxID_OK);
        return;
    }
    // Every failure is shown first; the focus then goes to the field that most likely needs
    // correcting.
    ShowError(this, CP12File::FailureText(rv, refusal, 0, 0));
    if (CP12File::IsPasswordFailure(rv)) {
        // The secret field keeps no selection (typing there only adds): the wrong password goes,
        // and the right one is typed afresh.
        m_password->Clear();
        m_password->SetFocus();
        return;
    }
    // Any other failure points at the file: its name is selected whole, so typing replaces it.
    m_fileName->SetFocus();
    m_fileName->SelectAll();
}

void CImportP12Dialog::UpdateOk()
{
    // Only the file name matters here; the label and password may be empty.
    m_ok->Enable(!m_fileName->IsEmpty());
}
