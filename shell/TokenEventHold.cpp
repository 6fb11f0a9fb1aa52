#include "shell/TokenEventHold.h"

#include <algorithm>
#include <utility>

CTokenEventHold::CTokenEventHold(std::function<void(CK_SLOT_ID)> apply) : m_apply(std::move(apply)) {}

void CTokenEventHold::Run(const std::function<void()>& work)
{
    ++m_depth;
    work();
    --m_depth;
    if (m_depth == 0)
        ApplyHeld();
}

void CTokenEventHold::Receive(CK_SLOT_ID slot)
{
    // Applying reads the slot's state as it is then: a second event of the same slot adds nothing.
    if (std::find(m_held.begin(), m_held.end(), slot) == m_held.end())
        m_held.push_back(slot);
    if (m_depth == 0)
        ApplyHeld();
}

void CTokenEventHold::ApplyHeld()
{
    while (!m_held.empty()) {
        const CK_SLOT_ID slot = m_held.front();
        m_held.erase(m_held.begin());
        ++m_depth;
        m_apply(slot);
        --m_depth;
    }
}
