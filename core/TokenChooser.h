#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

class wxWindow;

// One token that the user may choose for an operation.
struct TokenChoice {
    wxString name;
    CK_SLOT_ID slot;
};

// Asks the user which of several tokens an operation is to use. The token monitor calls it on
// the GUI thread; the application supplies the dialog behind it.
class ITokenChooser {
public:
    virtual ~ITokenChooser() = default;
    // False when the user chose no token (cancelled, or nothing to choose from).
    virtual bool ChooseToken(wxWindow* parent, const std::vector<TokenChoice>& tokens, CK_SLOT_ID& chosen) = 0;
};
