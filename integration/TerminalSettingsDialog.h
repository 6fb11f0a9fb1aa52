#pragma once

#include <vector>

#include <wx/dialog.h>

class wxButton;
class wxCheckBox;

// Lets an administrator switch readers off: one check box per reader the token module reports
// and per reader already switched off. OK stores the unchecked ones in "DisableReaders" and
// ends with wxID_OK; when nothing could be stored (no reader list, or the write failed) the
// dialog ends with wxID_CANCEL, so that no restart is asked for; except while another program
// holds the registry: the dialog then stays, with the user's choice, for OK to try again.
class CTerminalSettingsDialog : public wxDialog {
public:
    explicit CTerminalSettingsDialog(wxWindow* parent);

    // False when the module's slot list could not be read: the dialog then offers no reader
    // and OK stores nothing.
    bool HasReaderList() const { return m_readersListed; }
    // Whether the user gave up reading the slot list (or a shut-down cut it short): the dialog has
    // nothing to offer then, and is not shown.
    bool ReadGivenUp() const { return m_readGivenUp; }

private:
    void SaveReaderSettings(wxCommandEvent& event);
    bool ListReaders(const wxString& disabled, wxArrayString& names);
    void BuildReaderList(const wxString& disabled, wxArrayString names);

    wxButton* m_ok = nullptr;
    wxButton* m_cancel = nullptr;
    std::vector<wxCheckBox*> m_readers;
    bool m_readersListed = false;
    bool m_readGivenUp = false;

    wxDECLARE_EVENT_TABLE();
};

// True when one of the ';'-separated names of the list equals the name exactly.
bool IsReaderInList(const wxString& list, const wxString& name);
// Writes "DisableReaders" under the product key: the registry's result, ERROR_SUCCESS when both
// the key and the value could be written.
uint32_t WriteDisableReaders(const wxString& text);
