#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/dialog.h>

class CByteBuffer;
class CRegistryChanges;
class CTrevalo;
class wxCheckBox;
class wxComboBox;
class wxTextCtrl;

enum {
    ID_SAVE_REGISTRY_FILE = 1700,
    ID_COPY_KEY_NAME = 1701,
    ID_APPLY_SETTINGS = 1702,
    ID_COPY_FROM_KNOWN_CARD = 1703,
};

// Shows the registry key name of the Java Card in a reader that the product does not know,
// and registers it as a new card type copied from a known one: directly (Apply) or as a
// registry file for an administrator (Save).
class CUnknownJavaCardDialog : public wxDialog {
public:
    CUnknownJavaCardDialog(wxWindow* parent, CTrevalo* application, CK_SLOT_ID slot, const wxString& readerName,
                           const unsigned char* identification, size_t count);

    // A name that can name a key of the smart-card list and stand in a registry file: not
    // empty, at most 255 characters, no backslash and no control character.
    static bool IsUsableCardName(const wxString& name);

private:
    void FillKnownCards();
    // The common start of Save and Apply: the new name and the source card type's key path;
    // false when the operation ends.
    bool AskNewCardType(wxString& newName, wxString& sourcePath);
    void SaveRegistryFile(wxCommandEvent& event);
    void ApplySettings(wxCommandEvent& event);
    void CopyKeyName(wxCommandEvent& event);
    void OnCopyFromKnownCard(wxCommandEvent& event);

    // Adds the copy of the source card type under the key field's name to changes; false
    // after its message.
    bool CopyCardType(const wxString& sourcePath, const wxString& newName, CRegistryChanges& changes);
    // Adds the card's ATR under the new name in the smart-card list to changes; false after
    // its message, or when the user keeps an entry that holds another ATR.
    bool RegisterSmartCard(const wxString& newName, CRegistryChanges& changes);
    enum class AtrReading { Read, Failed, CutShort };
    // The card's ATR through a shared connection, off the GUI thread: the reader may be in
    // another program's transaction. Failed after its message; CutShort when a shut-down ended
    // the wait, with nothing shown.
    AtrReading ReadAtr(CByteBuffer& atr);
    wxString BasePath() const;
    wxString NewCardTypePath() const;

    std::vector<wxString> m_knownTypePaths;
    bool m_olderLocation = false;
    wxTextCtrl* m_keyField = nullptr;
    wxCheckBox* m_copyFromKnown = nullptr;
    wxComboBox* m_knownTypes = nullptr;
    wxButton* m_save = nullptr;
    wxButton* m_apply = nullptr;
    CTrevalo* m_application;
    CK_SLOT_ID m_slot;
    wxString m_readerName;

    wxDECLARE_EVENT_TABLE();
};
