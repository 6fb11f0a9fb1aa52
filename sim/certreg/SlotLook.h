#pragma once

#include <map>
#include <vector>

#include <p11-kit/pkcs11.h>

// What the module's slots held at the last look, for a caller that cannot wait for slot events
// and looks at the slots in turns instead: each look tells which slots hold a token that was
// not there before, or that has changed (another token, a new label, other flags).
class CSlotLook {
public:
    // The slots that have gained a token or whose token has changed since the last look. A look
    // that cannot list the slots tells nothing, and the next compares with the one before it.
    std::vector<CK_SLOT_ID> Changed(CK_FUNCTION_LIST_PTR functions);

private:
    // The token information of the slots that hold one; a token whose information cannot be
    // read counts with a blank one. False when the slots cannot be listed.
    static bool Look(CK_FUNCTION_LIST_PTR functions, std::map<CK_SLOT_ID, CK_TOKEN_INFO>& tokens);

    std::map<CK_SLOT_ID, CK_TOKEN_INFO> m_tokens;
};
