#pragma once

#include <functional>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

class wxWindow;

// One token that the user may choose for an operation.
struct TokenChoice {
    wxString name;
    CK_SLOT_ID slot;
};

class CSessionOpening;

// Asks the user which of several tokens an operation is to use, and waits for the chosen token's
// session to open. The token monitor calls it on the GUI thread; the application supplies the
// dialog and the wait behind it.
class ITokenChooser {
public:
    virtual ~ITokenChooser() = default;
    // False when the user chose no token (cancelled, or nothing to choose from).
    virtual bool ChooseToken(wxWindow* parent, const std::vector<TokenChoice>& tokens, CK_SLOT_ID& chosen) = 0;
    // Makes the call that opens the session. It may wait on what another program holds (the
    // token's store, the card), so the GUI thread answers meanwhile; whatever the call uses is its
    // own. CKR_FUNCTION_CANCELED when the wait was cut short (given up, or a shut-down): the
    // session that the call still opens is closed again.
    virtual CK_RV OpenSession(wxWindow* parent, const CSessionOpening& opening) = 0;
};
