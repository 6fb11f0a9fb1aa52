#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/dialog.h>

#include <optional>
#include <vector>

class wxListBox;

// Asks which of several present tokens an operation is to use. OK, Enter or a double-click on a
// row chooses; Cancel, the close box or Escape chooses nothing.
class CTokenDialog : public wxDialog {
public:
    explicit CTokenDialog(wxWindow* parent);

    // Appends a row; the first row is selected.
    void AddToken(const wxString& name, CK_SLOT_ID slot);

    // The slot of the chosen row; none when the user cancelled or no row is selected (no token
    // qualified), so that a caller never goes on with a token the user did not choose.
    std::optional<CK_SLOT_ID> GetSelectedSlot() const;

private:
    void OnListDoubleClick(wxCommandEvent& event);

    wxListBox* m_list;
    std::vector<CK_SLOT_ID> m_slots;
};
