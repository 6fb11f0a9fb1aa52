/*
 * Keeps the object map, a per-class id index, the space counters and the touched ids in step. Put
 * and Remove are the only ways the objects change, and each updates all four.
 */
#include "sim/token-module/SimObjectSet.h"

#include "sim/token-module/ObjectRules.h"
#include "sim/token-module/SimRecords.h"

namespace sim {

const SimObject* CSimObjectSet::Find(uint64_t id) const
{
    const auto found = m_objects.find(id);
    return found == m_objects.end() ? nullptr : found->second.get();
}

const std::set<uint64_t>& CSimObjectSet::OfClass(CK_OBJECT_CLASS objectClass) const
{
    static const std::set<uint64_t> none;
    const auto found = m_byClass.find(objectClass);
    return found == m_byClass.end() ? none : found->second;
}

void CSimObjectSet::Put(SimObject object)
{
    // Removing first undoes the old object's counts and class entry, whose class may differ from
    // the new object's.
    Remove(object.id);
    const uint64_t id = object.id;
    auto stored = std::make_shared<const SimObject>(std::move(object));
    Count(*stored, true);
    m_byClass[ClassOf(stored->attributes)].insert(id);
    m_objects.emplace(id, std::move(stored));
    m_touched.insert(id);
}

bool CSimObjectSet::Remove(uint64_t id)
{
    const auto found = m_objects.find(id);
    if (found == m_objects.end())
        return false;
    Count(*found->second, false);
    auto sameClass = m_byClass.find(ClassOf(found->second->attributes));
    sameClass->second.erase(id);
    if (sameClass->second.empty())
        m_byClass.erase(sameClass);
    m_objects.erase(found);
    m_touched.insert(id);
    return true;
}

void CSimObjectSet::Clear()
{
    *this = CSimObjectSet();
    // Assigning a fresh set drops every count and touched id. The renewed mark then tells the
    // store to rewrite everything.
    m_renewed = true;
}

void CSimObjectSet::Settle()
{
    m_touched.clear();
    m_renewed = false;
}

void CSimObjectSet::Count(const SimObject& object, bool adding)
{
    // Each private key counts as one, whatever CKA_PRIVATE says. Other objects add ObjectSize to
    // the private or public area according to CKA_PRIVATE. Stored objects never change, so Remove
    // subtracts exactly what Put added.
    const bool privateKey = ClassOf(object.attributes) == CKO_PRIVATE_KEY;
    size_t& counted = privateKey                                ? m_privateKeys
                      : IsTrue(object.attributes, CKA_PRIVATE) ? m_usedPrivate
                                                                : m_usedPublic;
    const size_t amount = privateKey ? 1 : ObjectSize(object);
    counted = adding ? counted + amount : counted - amount;
}

}  // namespace sim
