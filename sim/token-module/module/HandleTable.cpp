/*
 * Gives each object reference a handle and maps handles back to references. A reference gets the
 * next handle the first time it is asked for and keeps it until Clear.
 */
#include "sim/token-module/module/HandleTable.h"

namespace sim {

CK_OBJECT_HANDLE CHandleTable::HandleOf(const ObjectRef& ref)
{
    // Emplace leaves an existing entry alone, so m_next only advances for a reference not seen
    // before.
    const auto [entry, added] = m_handles.emplace(ref, m_next);
    if (added)
        m_refs.emplace(m_next++, ref);
    return entry->second;
}

const ObjectRef* CHandleTable::Find(CK_OBJECT_HANDLE handle) const
{
    const auto found = m_refs.find(handle);
    return found == m_refs.end() ? nullptr : &found->second;
}

void CHandleTable::Clear()
{
    m_handles.clear();
    // m_next is not reset, so handles given after a Clear never repeat earlier ones.
    m_refs.clear();
}

}  // namespace sim
