#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/dialog.h>

#include "shell/TokenEventHold.h"

class CThreadEvent;
class CTokenState;
class CTrevalo;
class wxListCtrl;
class wxListEvent;

// Everything the program knows about the token in one slot, as a list of field and value.
// It only reads: the token monitor's record, the Java Card library and the system's card
// list. While it is open it follows the slot (the main window forwards the slot events): a
// token taken out gives way to a no-token row, a token put in (or changed) is shown afresh.
class CShowTokenInfoDialog : public wxDialog {
public:
    CShowTokenInfoDialog(wxWindow* parent, CK_SLOT_ID slot, CTrevalo* application);

    // Whether the user gave up reading the card (or a shut-down cut it short) as the dialog was
    // made: it has nothing to show then, and is not shown.
    bool ReadGivenUp() const { return m_readGivenUp; }

private:
    // Sets the title and every row for the slot's current token; false, leaving them as they
    // were, when the card's read was given up.
    bool FillTokenInfo();
    void AddRow(const wxString& field, const wxString& value);
    void OnItemSelected(wxListEvent& event);
    void OnSlotChanged(CThreadEvent& event);
    void ApplySlotChange(CK_SLOT_ID slot);
    void ShowNoToken(const CTokenState& state);
    // The list as high as its rows need, within the display.
    void FitListToRows();
    CTokenState CurrentState() const;

    CK_SLOT_ID m_slot;
    CTrevalo* m_application;
    wxListCtrl* m_list;
    bool m_tokenShown = true;
    bool m_readGivenUp = false;
    // The card is read in the event loop: a change that comes meanwhile is shown after the fill.
    CTokenEventHold m_tokenEvents;

    wxDECLARE_EVENT_TABLE();
};

// A slot state whose token the information and objects dialogs show: present and known to
// the module (operational, not initialised, locked or with an expired PIN).
bool ShowsTokenInformation(const CTokenState& state);
// What the two dialogs say in place of a token they do not show, as the main window's row has
// it: no token in the slot, or a token there that the module cannot read ("present").
wxString NoTokenText(const CTokenState& state);
wxString NoTokenTitle(const wxString& dialog, const CTokenState& state);
