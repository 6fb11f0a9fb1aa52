#pragma once

#include "shell/DialogRequests.h"

class wxWindow;

// The dialogs of the token operations that workers ask the dispatcher for. The token
// operations supply them; each shows its dialog modally over the parent, fills the answer
// when the user confirmed, and returns the dialog's end code.
class ITokenOperationDialogs {
public:
    virtual ~ITokenOperationDialogs() = default;
    virtual int ShowInitToken(wxWindow* parent, const InitTokenRequest& request, InitTokenAnswer& answer) = 0;
    virtual int ShowPinTimeout(wxWindow* parent, const PinTimeoutRequest& request, int32_t& timeout) = 0;
    virtual int ShowEnrol(wxWindow* parent, const EnrolRequest& request) = 0;
};
