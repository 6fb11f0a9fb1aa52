#pragma once

#include "core/TokenChooser.h"

// Asks the user with the token selection dialog, and opens the session behind a busy box.
class CDialogTokenChooser : public ITokenChooser {
public:
    bool ChooseToken(wxWindow* parent, const std::vector<TokenChoice>& tokens, CK_SLOT_ID& chosen) override;
    CK_RV OpenSession(wxWindow* parent, const CSessionOpening& opening) override;
};
