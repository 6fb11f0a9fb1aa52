/*
 * Builds the dialog that shows an unknown Java Card's identification as a hexadecimal registry key
 * name and registers the card as a new card type cloned from a known one. Construction lists the
 * known card types from the registry, trying the current base key before the older one, and
 * remembers which base was used so the new key lands beside them. Apply and Save share
 * AskNewCardType for the name and the source key. Apply gathers the cloned values and a smart-card
 * list entry into one CRegistryChanges batch that is applied at the end. Save writes the same data
 * as registry-file text through an atomic private file, and ReadAtr asks the reader off the GUI
 * thread for both.
 */
#include "integration/UnknownJavaCardDialog.h"

#include <optional>
#include <set>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "core/ByteBuffer.h"
#include "core/RegistryChanges.h"
#include "core/CardConnection.h"
#include "core/RegistryKey.h"
#include "core/SavedFile.h"
#include "core/SmartCardList.h"
#include "core/TokenMonitor.h"
#include "integration/CardCodeField.h"
#include "integration/CardTypeRegistryFile.h"
#include "integration/JavaCardTypeValues.h"
#include "platform/AtomicFile.h"
#include "shell/BusyBox.h"
#include "shell/DialogHelpers.h"
#include "shell/MessageHelpers.h"
#include "shell/SlotRefresh.h"
#include "shell/Trevalo.h"

namespace {

const char* const kCardTypesKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Java Card\\Cards";
const char* const kOlderCardTypesKey = "SOFTWARE\\Holvenar\\Kestrova\\1.0.9\\Java Card\\Cards";
// The upper bound IsUsableCardName enforces, counted in characters of the wxString and not in
// bytes.
constexpr size_t kMaxCardName = 255;

// Two upper-case hex digits per byte with no separators: the bytes 0x3B, 0x0A become "3B0A", and a
// count of zero gives an empty string.
wxString HexText(const unsigned char* bytes, size_t count)
{
    wxString text;
    for (size_t i = 0; i < count; ++i)
        text += wxString::Format("%02X", bytes[i]);
    return text;
}

// The registry file carries the card type's keys in hexadecimal, as the format requires: it is
// written as a new file that only its owner may read, whatever the umask, and renamed over the
// chosen path (or the file a link placed there leads to: the link stays).
bool OpenPrivateFile(platform::AtomicFile& file, const wxString& path)
{
    const wxCharBuffer narrow = path.fn_str();
    // A path that does not convert to the file-system encoding, or converts to nothing, is refused
    // before AtomicFile is asked to open it.
    return narrow.data() && narrow.length() > 0 && file.Open(narrow.data(), platform::kPrivateFileMode);
}

bool WriteText(platform::AtomicFile& file, const wxString& text)
{
    // The text is written as its UTF-8 bytes, without a terminating zero.
    const wxScopedCharBuffer bytes = text.utf8_str();
    return file.Write(bytes.data(), bytes.length());
}

}  // namespace

wxBEGIN_EVENT_TABLE(CUnknownJavaCardDialog, wxDialog)
    EVT_BUTTON(ID_SAVE_REGISTRY_FILE, CUnknownJavaCardDialog::SaveRegistryFile)
    EVT_BUTTON(ID_COPY_KEY_NAME, CUnknownJavaCardDialog::CopyKeyName)
    EVT_BUTTON(ID_APPLY_SETTINGS, CUnknownJavaCardDialog::ApplySettings)
    EVT_CHECKBOX(ID_COPY_FROM_KNOWN_CARD, CUnknownJavaCardDialog::OnCopyFromKnownCard)
wxEND_EVENT_TABLE()

CUnknownJavaCardDialog::CUnknownJavaCardDialog(wxWindow* parent, CTrevalo* application, CK_SLOT_ID slot,
                                               const wxString& readerName, const unsigned char* identification,
                                               size_t count)
    : wxDialog(parent, wxID_ANY, _("Unknown Java Card")), m_application(application), m_slot(slot),
      m_readerName(readerName)
{
    auto* label = new wxStaticText(this, wxID_ANY, _("Registry key for this Java Card:"));
    // The field starts with the hex form of the identification, and NewCardTypePath later reads
    // the key name back from this field.
    m_keyField = CreateCardCodeField(this, HexText(identification, count));
    auto* copy = new wxButton(this, ID_COPY_KEY_NAME, _("Co&py to Clipboard"));
    m_copyFromKnown = new wxCheckBox(this, ID_COPY_FROM_KNOWN_CARD, _("Copy registry settings from a known Java Card:"));
    // The list is sorted, so the shown order is not the insertion order; each item therefore
    // carries its index into m_knownTypePaths as client data.
    m_knownTypes = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                  wxCB_DROPDOWN | wxCB_READONLY | wxCB_SORT);
    m_save = new wxButton(this, ID_SAVE_REGISTRY_FILE, _("&Save Registry File..."));
    m_apply = new wxButton(this, ID_APPLY_SETTINGS, _("&Apply Settings"));
    auto* close = new wxButton(this, wxID_OK, _("&Close"));
    close->SetDefault();

    auto* actions = new wxBoxSizer(wxHORIZONTAL);
    actions->Add(m_save, 0, wxALL, 5);
    actions->Add(m_apply, 0, wxALL, 5);
    auto* bottomRow = new wxBoxSizer(wxHORIZONTAL);
    bottomRow->Add(actions, 0);
    bottomRow->AddStretchSpacer();
    bottomRow->Add(close, 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(label, 0, wxALL, 5);
    column->Add(CardCodeRow(m_keyField, copy), 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(m_copyFromKnown, 0, wxALL, 5);
    column->Add(m_knownTypes, 0, wxEXPAND | wxALL, 5);
    column->Add(bottomRow, 0, wxEXPAND);
    // The controls' own borders alone would leave the buttons against the window's frame.
    auto* margin = new wxBoxSizer(wxVERTICAL);
    margin->Add(column, 1, wxEXPAND | wxALL, 5);
    SetSizer(margin);
    margin->SetSizeHints(this);

    // FillKnownCards must run before the checkbox is enabled, because an empty m_knownTypePaths
    // means copying is not offered. The list and both actions stay disabled until
    // OnCopyFromKnownCard sees the box ticked.
    FillKnownCards();
    m_copyFromKnown->Enable(!m_knownTypePaths.empty());
    m_knownTypes->Disable();
    m_save->Disable();
    m_apply->Disable();
    // The key is read, or copied with its button: the keys start on what the user does first.
    if (m_copyFromKnown->IsEnabled())
        m_copyFromKnown->SetFocus();
    else
        close->SetFocus();
    Layout();
    Centre(wxBOTH);
}

bool CUnknownJavaCardDialog::IsUsableCardName(const wxString& name)
{
    // For example, a 256-character name, or one holding a tab (0x09) or DEL (0x7F), is refused,
    // while a space (0x20) is allowed.
    if (name.empty() || name.length() > kMaxCardName)
        return false;
    for (const wxUniChar c : name) {
        if (c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

void CUnknownJavaCardDialog::FillKnownCards()
{
    // Reset so that BasePath reflects only the key actually opened in this call.
    m_olderLocation = false;
    Regwrapper::CRegistryKeyHandle base = Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, kCardTypesKey, KEY_READ);
    if (!base) {
        // The older location is tried only when the current key cannot be opened. If neither
        // opens, the list stays empty and copying is not offered.
        base = Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, kOlderCardTypesKey, KEY_READ);
        if (!base)
            return;
        m_olderLocation = true;
    }
    std::set<wxString> names;
    for (auto type = base->FirstSubkey(KEY_READ); type; type = base->NextSubkey(KEY_READ)) {
        wxString name;
        // Types without a readable Name value are skipped, and so is a name already seen, so the
        // first key holding a given name wins.
        if (!type->ReadString("Name", name) || !names.insert(name).second)
            continue;
        // The client data is the position the path takes in the next line: size() before the
        // push_back.
        m_knownTypes->Append(name, reinterpret_cast<void*>(m_knownTypePaths.size()));
        // The stored path joins the base chosen above and the subkey's path with a backslash, for
        // opening later under HKEY_LOCAL_MACHINE.
        m_knownTypePaths.push_back(BasePath() + "\\" + type->GetPath());
    }
    if (!m_knownTypePaths.empty())
        m_knownTypes->SetSelection(0);
}

wxString CUnknownJavaCardDialog::BasePath() const
{
    return m_olderLocation ? kOlderCardTypesKey : kCardTypesKey;
}

wxString CUnknownJavaCardDialog::NewCardTypePath() const
{
    // Uses whatever the key field holds at call time, placed under the same base the known types
    // came from.
    return BasePath() + "\\" + m_keyField->GetValue();
}

bool CUnknownJavaCardDialog::AskNewCardType(wxString& newName, wxString& sourcePath)
{
    const int selection = m_knownTypes->GetSelection();
    if (selection == wxNOT_FOUND) {
        ShowError(this, _("Please select a card type from which to copy the settings"));
        return false;
    }
    // The name is pre-filled with the selected known type's shown name, which is why
    // RegisterSmartCard asks before it replaces an entry that holds a different ATR.
    wxTextEntryDialog ask(this, _("Enter the name for the new card"), _("Enter Name"), m_knownTypes->GetValue(),
                          wxOK | wxCANCEL | wxCENTRE);
    if (ask.ShowModal() != wxID_OK)
        return false;
    newName = ask.GetValue();
    // The name becomes a key of the smart-card list and a line of the registry file: a
    // backslash would make it a path, a line break would start a line of its own.
    if (!IsUsableCardName(newName)) {
        ShowError(this, _("The name of the new card must not be empty, hold a backslash or control characters, or "
                          "be longer than 255 characters."));
        return false;
    }
    // Because the list is sorted, the selection index can differ from the storage index, so the
    // client data, not the selection, picks the path.
    sourcePath = m_knownTypePaths[reinterpret_cast<size_t>(m_knownTypes->GetClientData(selection))];
    return true;
}

CUnknownJavaCardDialog::AtrReading CUnknownJavaCardDialog::ReadAtr(CByteBuffer& atr)
{
    struct CardAtr {
        bool connected = false;
        bool read = false;
        CByteBuffer atr;
    };
    // The reader name is captured by value so the worker does not read the dialog's member while
    // it runs. Connected and read are kept apart so that the message below names the step that
    // failed.
    const std::optional<CardAtr> card =
        CallBehindBusyBox<CardAtr>(this, _("Reading the card..."), ModuleCallKind::MayBeGivenUp, [reader = m_readerName] {
            CardAtr answer;
            CCardConnection connection(reader, true);
            answer.connected = connection.IsConnected();
            answer.read = answer.connected && connection.GetAtr(answer.atr);
            return answer;
        });
    if (!card)
        return AtrReading::CutShort;
    if (!card->connected) {
        ShowError(this, wxString::Format(_("Unable to establish a connection with %s"), m_readerName));
        return AtrReading::Failed;
    }
    // An empty answer-to-reset is no ATR: the entry's lines need at least one byte.
    if (!card->read || card->atr.IsEmpty()) {
        ShowError(this, wxString::Format(_("Unable to retrieve the ATR for the card in %s"), m_readerName));
        return AtrReading::Failed;
    }
    atr = card->atr;
    return AtrReading::Read;
}

bool CUnknownJavaCardDialog::CopyCardType(const wxString& sourcePath, const wxString& newName,
                                          CRegistryChanges& changes)
{
    const Regwrapper::CRegistryKeyHandle source =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, sourcePath, KEY_READ);
    if (!source) {
        ShowError(this, wxString::Format(_("Unable to open %s for reading"), sourcePath));
        return false;
    }
    const wxString targetPath = NewCardTypePath();
    changes.CreateKey(targetPath);
    CJavaCardTypeValues values;
    // Apply reads with AppletPathGaps::Skip while Save reads with Stop, so the two outputs can
    // differ for the same source key.
    values.Read(source->GetKey(), CJavaCardTypeValues::AppletPathGaps::Skip);
    // The registry is not touched here: CreateKey and Write only add to changes, which
    // ApplySettings applies later.
    values.Write(changes, targetPath, newName);
    return true;
}

bool CUnknownJavaCardDialog::RegisterSmartCard(const wxString& newName, CRegistryChanges& changes)
{
    const wxString entryPath = wxString(kSmartCardListKey) + "\\" + newName;
    CByteBuffer atr;
    // A cut-short or failed read returns false, and ApplySettings then drops the whole batch,
    // including the card type CopyCardType has already added.
    if (ReadAtr(atr) != AtrReading::Read)
        return false;
    // The name is offered pre-filled with the known card type's name, whose entry may serve
    // another card: taking that name must not silently re-point the entry to this card.
    CByteBuffer registeredAtr;
    const Regwrapper::CRegistryKeyHandle entry =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, entryPath, KEY_READ);
    // The question is asked only when the entry exists, holds an ATR value and that value differs.
    // An entry with the same ATR is rewritten without asking.
    if (entry && ReadBinaryValue(entry->GetKey(), "ATR", registeredAtr) && registeredAtr != atr &&
        !AskDestructiveQuestion(this, wxString::Format(_("The smart-card list already registers \"%s\" for a card with another "
                                              "ATR.\n\nDo you want to register it for the card in %s instead?"),
                                            newName, m_readerName)))
        return false;
    CByteBuffer mask;
    // A mask of 0xFF bytes as long as the ATR makes every bit of the ATR count: a 12-byte ATR gets
    // 12 mask bytes.
    mask.Fill(atr.GetSize(), 0xFF);
    changes.CreateKey(entryPath);
    changes.SetValue(entryPath, "ATR", REG_BINARY, atr.Data(), static_cast<uint32_t>(atr.GetSize()));
    changes.SetValue(entryPath, "ATRMask", REG_BINARY, mask.Data(), static_cast<uint32_t>(mask.GetSize()));
    changes.SetString(entryPath, "Crypto Provider", ProductCspName());
    return true;
}

void CUnknownJavaCardDialog::ApplySettings(wxCommandEvent&)
{
    wxString newName;
    wxString sourcePath;
    // The card type and its smart-card list entry are written together once everything is
    // read and asked: a refusal, or a card that cannot be read, leaves neither half behind.
    CRegistryChanges changes(HKEY_LOCAL_MACHINE);
    if (!AskNewCardType(newName, sourcePath) || !CopyCardType(sourcePath, newName, changes) ||
        !RegisterSmartCard(newName, changes))
        return;
    // A non-zero result is a failure code, and the message names the new card type's path
    // whichever key failed.
    if (const uint32_t result = changes.Apply()) {
        ShowError(this, wxString::Format(_("Unable to create %s for writing:\n%s"), NewCardTypePath(),
                                         RegistryFailureText(result)));
        return;
    }
    // The monitor reads the token again, now as a card type it knows.
    if (CTokenMonitor* monitor = m_application ? m_application->GetTokenMonitor() : nullptr) {
        // Without an application or token monitor the refresh is skipped and success is still
        // reported. A refresh cut short by a shut-down ends quietly, with the settings already
        // written.
        if (RefreshSlotBehindBusyBox(this, _("Reading the token..."), *monitor, m_slot).cutShort)
            return;
    }
    ShowInformation(this, wxString::Format(_("The registry settings for \"%s\" have successfully\nbeen copied from the "
                                             "settings for \"%s\".\n\nYou should now be able to initialise the token."),
                                           newName, m_knownTypes->GetValue()));
}

void CUnknownJavaCardDialog::SaveRegistryFile(wxCommandEvent&)
{
    wxString newName;
    wxString sourcePath;
    // Nothing is opened until the name and the source type are chosen.
    if (!AskNewCardType(newName, sourcePath))
        return;
    wxFileDialog chooser(this, _("Save Registry File"), ChooserFolder(wxString()), wxEmptyString,
                         FileChooserWildcard({{_("Save Registry File"), "*.reg"}}), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    wxString path;
    if (chooser.ShowModal() != wxID_OK || !ChosenSavePath(chooser, path))
        return;
    platform::AtomicFile file;
    // The file is opened before the registry and the card are read, so an unwritable path is
    // reported before the card is accessed.
    if (!OpenPrivateFile(file, path)) {
        ShowError(this, wxString::Format(_("Unable to open %s for writing: %s"), path,
                                         SaveFailureReason(file.Refusal(), errno)));
        return;
    }
    const Regwrapper::CRegistryKeyHandle source =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, sourcePath, KEY_READ);
    if (!source) {
        ShowError(this, wxString::Format(_("Unable to open %s for reading"), sourcePath));
        return;
    }
    CJavaCardTypeValues values;
    values.Read(source->GetKey(), CJavaCardTypeValues::AppletPathGaps::Stop);
    // Without the card's ATR the file keeps the card type's lines alone.
    CByteBuffer atr;
    const AtrReading reading = ReadAtr(atr);
    // A shut-down ends the save without writing. A failed read has already shown its message, and
    // the save goes on with the card type alone.
    if (reading == AtrReading::CutShort)
        return;
    const bool haveAtr = reading == AtrReading::Read;
    // The card type's text comes first and the smart-card entry follows only when there is an ATR.
    // Because of short-circuiting, Commit runs only after both writes succeed.
    if (!WriteText(file, CardTypeRegistryText(NewCardTypePath(), values, newName)) ||
        (haveAtr && !WriteText(file, SmartCardEntryText(atr, ProductCspName()))) || !file.Commit()) {
        ShowError(this, wxString::Format(_("Unable to write %s: %s"), path, SaveFailureReason(file.Refusal(), errno)));
        return;
    }
    // Without an ATR the file is still written, and the only message the user sees is the one
    // ReadAtr showed.
    if (haveAtr)
        ShowInformation(this, _("The registry file has been written successfully"));
}

void CUnknownJavaCardDialog::CopyKeyName(wxCommandEvent&)
{
    // Selecting everything first makes Copy take the whole key, not just a part the user may have
    // selected.
    m_keyField->SelectAll();
    m_keyField->Copy();
}

void CUnknownJavaCardDialog::OnCopyFromKnownCard(wxCommandEvent&)
{
    const bool ticked = m_copyFromKnown->GetValue();
    // The checkbox alone gates the list and both actions. It is enabled only when FillKnownCards
    // found at least one type.
    m_knownTypes->Enable(ticked);
    m_save->Enable(ticked);
    m_apply->Enable(ticked);
}
