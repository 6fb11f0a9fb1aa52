#pragma once

#include "shell/DialogRequests.h"
#include "shell/SecretText.h"

// The two codes the change PIN dialog answers with, wiped when the pass that asked for them
// ends, whichever way it ends.
struct ChangePinSecrets : ChangePinAnswer {
    ChangePinSecrets() = default;
    ChangePinSecrets(const ChangePinSecrets&) = delete;
    ChangePinSecrets& operator=(const ChangePinSecrets&) = delete;
    ~ChangePinSecrets()
    {
        WipeText(oldCode);
        WipeText(newCode);
    }
};
