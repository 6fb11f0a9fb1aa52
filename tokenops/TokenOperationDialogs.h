#pragma once

#include "shell/TokenOperationDialogs.h"

class CFeatureRegistry;

// The token operations' dialogs that the dialog dispatcher shows for workers: token
// initialisation (800), PIN timeout (806) and fingerprint enrolment (810).
class CTokenOperationDialogs : public ITokenOperationDialogs {
public:
    int ShowInitToken(wxWindow* parent, const InitTokenRequest& request, InitTokenAnswer& answer) override;

    int ShowPinTimeout(wxWindow* parent, const PinTimeoutRequest& request, int32_t& timeout) override;

    int ShowEnrol(wxWindow* parent, const EnrolRequest& request) override;
};

// Makes the dispatcher of every run use these dialogs.
void RegisterTokenOperationDialogs(CFeatureRegistry& registry);
