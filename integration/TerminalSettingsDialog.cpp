#include "integration/TerminalSettingsDialog.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/tokenzr.h>

#include "core/CryptokiLibrary.h"
#include "core/RegistryChanges.h"
#include "core/Settings.h"
#include "core/TokenText.h"
#include "platform/Registry.h"
#include "shell/BusyBox.h"
#include "shell/DialogHelpers.h"
#include "shell/MessageHelpers.h"

namespace {

const char* const kProductKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0";
// Set in a slot's flags by the module for a slot that is no reader of its own.
constexpr CK_FLAGS kHiddenSlotFlag = 0x80000000UL;
const wxChar kSeparator = ';';

// The slot's reader name, or false for a slot that is not shown.
bool ReaderName(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, wxString& name)
{
    CK_SLOT_INFO info;
    if (functions->C_GetSlotInfo(slot, &info) != CKR_OK || (info.flags & kHiddenSlotFlag))
        return false;
    name = PaddedText(info.slotDescription);
    name.Trim(true);
    return true;
}

// The names of the readers the module reports; nothing when its slot list could not be read.
std::optional<std::vector<wxString>> ReadModuleReaders(CK_FUNCTION_LIST_PTR functions)
{
    std::vector<CK_SLOT_ID> slots;
    if (!functions || ReadSlotList(functions, CK_FALSE, slots) != CKR_OK)
        return std::nullopt;
    std::vector<wxString> names;
    for (CK_SLOT_ID slot : slots) {
        wxString name;
        if (ReaderName(functions, slot, name))
            names.push_back(name);
    }
    return names;
}

}  // namespace

wxBEGIN_EVENT_TABLE(CTerminalSettingsDialog, wxDialog)
    EVT_BUTTON(wxID_OK, CTerminalSettingsDialog::SaveReaderSettings)
wxEND_EVENT_TABLE()

CTerminalSettingsDialog::CTerminalSettingsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Terminal Settings"))
{
    m_ok = new wxButton(this, wxID_OK, _("&OK"));
    m_cancel = new wxButton(this, wxID_CANCEL, _("&Cancel"));
    m_ok->SetDefault();
    const wxString disabled = GetSettings().ReadSettingString("kestrova.disablereaders", "");
    wxArrayString names;
    m_readersListed = ListReaders(disabled, names);
    BuildReaderList(disabled, names);
}

bool CTerminalSettingsDialog::ListReaders(const wxString& disabled, wxArrayString& names)
{
    // The module may wait for what another program holds (its store, a reader): the window
    // answers meanwhile.
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    const std::optional<std::optional<std::vector<wxString>>> read = CallBehindBusyBox<std::optional<std::vector<wxString>>>(
        this, _("Reading the reader list..."), ModuleCallKind::MayBeGivenUp, [functions] { return ReadModuleReaders(functions); });
    m_readGivenUp = !read;
    if (!read || !*read)
        return false;
    for (const wxString& name : **read)
        if (!IsReaderInList(disabled, name))
            names.Add(name);
    // A switched-off reader stays listed while it is not connected, so it can be switched on.
    wxStringTokenizer tokens(disabled, kSeparator);
    while (tokens.HasMoreTokens())
        names.Add(tokens.GetNextToken());
    return true;
}

void CTerminalSettingsDialog::BuildReaderList(const wxString& disabled, wxArrayString names)
{
    std::sort(names.begin(), names.end(), [](const wxString& a, const wxString& b) { return a.compare(b) < 0; });
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Options"));
    for (const wxString& name : names) {
        auto* box = new wxCheckBox(group->GetStaticBox(), wxID_ANY, wxControl::EscapeMnemonics(name), wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "check");
        box->SetValue(!IsReaderInList(disabled, name));
        m_readers.push_back(box);
        group->Add(box, 0, wxALL, 3);
    }
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(group, 1, wxEXPAND | wxALL, 5);
    column->Add(CreateOkCancelRow(m_ok, m_cancel), 0, wxALIGN_RIGHT | wxALL, 5);
    SetSizerAndFit(column);
    Centre();
}

void CTerminalSettingsDialog::SaveReaderSettings(wxCommandEvent&)
{
    // Without the slot list an empty text would switch every reader on again.
    if (!m_readersListed) {
        EndModal(wxID_CANCEL);
        return;
    }
    wxString text;
    for (wxCheckBox* box : m_readers) {
        if (box->GetValue())
            continue;
        const wxString name = box->GetLabelText();
        if (name.Find(kSeparator) != wxNOT_FOUND) {
            ShowError(this, wxString::Format(_("The reader \"%s\" cannot be switched off: its name contains \";\", "
                                               "which separates the names of the switched-off readers."),
                                             name));
            return;
        }
        text << name << kSeparator;
    }
    if (!text.empty())
        text.RemoveLast();
    if (const uint32_t result = WriteDisableReaders(text)) {
        ShowError(this, wxString::Format(_("The reader selection could not be saved: %s"), RegistryFailureText(result)));
        // Another program held the registry for a moment: the user's choice stays, one click from
        // trying again.
        if (result != platform::kRegistryBusy)
            EndModal(wxID_CANCEL);
        return;
    }
    EndModal(wxID_OK);
}

bool IsReaderInList(const wxString& list, const wxString& name)
{
    wxStringTokenizer tokens(list, kSeparator);
    while (tokens.HasMoreTokens())
        if (tokens.GetNextToken() == name)
            return true;
    return false;
}

uint32_t WriteDisableReaders(const wxString& text)
{
    CRegistryChanges changes(HKEY_LOCAL_MACHINE);
    changes.CreateKey(kProductKey);
    changes.SetString(kProductKey, "DisableReaders", text);
    return changes.Apply();
}
