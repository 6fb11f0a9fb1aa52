/*
 * Keeps each slot's token information from the last look and reports slots whose token is new or
 * whose information differs, then replaces the stored map with the new one.
 */
#include "sim/certreg/SlotLook.h"

#include "core/TokenText.h"

std::vector<CK_SLOT_ID> CSlotLook::Changed(CK_FUNCTION_LIST_PTR functions)
{
    std::map<CK_SLOT_ID, CK_TOKEN_INFO> now;
    if (!Look(functions, now))
        return {};
    std::vector<CK_SLOT_ID> changed;
    for (const auto& [slot, info] : now) {
        const auto before = m_tokens.find(slot);
        // A slot that lost its token drops out of the map unreported, so its next token counts as
        // new.
        if (before == m_tokens.end() || !SameTokenInfo(before->second, info))
            changed.push_back(slot);
    }
    m_tokens = std::move(now);
    return changed;
}

bool CSlotLook::Look(CK_FUNCTION_LIST_PTR functions, std::map<CK_SLOT_ID, CK_TOKEN_INFO>& tokens)
{
    std::vector<CK_SLOT_ID> slots;
    if (ReadSlotList(functions, CK_TRUE, slots) != CKR_OK)
        return false;
    for (const CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        if (functions->C_GetTokenInfo(slot, &info) != CKR_OK)
            info = CK_TOKEN_INFO{};
        tokens[slot] = info;
    }
    return true;
}
