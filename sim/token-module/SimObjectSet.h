#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include <p11-kit/pkcs11.h>

namespace sim {

struct SimObject;

// The objects of a token by id, that is in the order they were made. Each object is kept
// unchanged once put and shared, so a copy of the set copies no object. The set keeps what
// its objects take up of the card's memory, so that a check for room costs the same on a full
// card as on an empty one, the ids of each class, so that a search that names a class looks
// at those objects alone, and it notes which ids a change touched, so that the store writes
// only those.
class CSimObjectSet {
public:
    using Entries = std::map<uint64_t, std::shared_ptr<const SimObject>>;

    Entries::const_iterator begin() const { return m_objects.begin(); }
    Entries::const_iterator end() const { return m_objects.end(); }
    size_t size() const { return m_objects.size(); }
    bool empty() const { return m_objects.empty(); }

    const SimObject* Find(uint64_t id) const;
    // The ids of the objects of that class, in id order.
    const std::set<uint64_t>& OfClass(CK_OBJECT_CLASS objectClass) const;
    // Adds the object, or replaces the one with its id.
    void Put(SimObject object);
    // False when there is no object with that id.
    bool Remove(uint64_t id);
    void Clear();

    // Bytes the objects of the public or the private memory area take up (private keys live in
    // key slots, not in these areas), and the private keys held.
    size_t Used(bool privateObjects) const { return privateObjects ? m_usedPrivate : m_usedPublic; }
    size_t PrivateKeys() const { return m_privateKeys; }

    // The ids put or removed since the set was last settled, and whether every object is to
    // be written anew (the set was cleared, or read from where the store no longer keeps it).
    const std::set<uint64_t>& Touched() const { return m_touched; }
    bool Renewed() const { return m_renewed; }
    void Renew() { m_renewed = true; }
    // What the store holds now: nothing touched.
    void Settle();

private:
    void Count(const SimObject& object, bool adding);

    Entries m_objects;
    std::map<CK_OBJECT_CLASS, std::set<uint64_t>> m_byClass;
    size_t m_usedPublic = 0;
    size_t m_usedPrivate = 0;
    size_t m_privateKeys = 0;
    std::set<uint64_t> m_touched;
    bool m_renewed = false;
};

}  // namespace sim
