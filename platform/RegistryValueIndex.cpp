/*
 * Indexes a key's values by folded name in an open-addressed table with linear probing, where a
 * hash of 0 marks a free slot. Insert doubles the table before it passes half full and Erase
 * halves it below an eighth, so Probe always meets a free slot and stops. Erase shifts later slots
 * back instead of leaving markers.
 */
#include "platform/RegistryValueIndex.h"

#include <algorithm>

#include "platform/RegistryNode.h"

namespace platform {

namespace {

constexpr size_t kFewestSlots = 4;

}  // namespace

size_t RegistryValueIndex::HashOf(std::wstring_view name)
{
    size_t hash = FoldedNameHash()(name);
    hash ^= hash >> 32;  // the slot is taken from the low bits
    // 0 marks a free slot, so a name whose hash is 0 is stored as 1.
    return hash == 0 ? 1 : hash;
}

size_t RegistryValueIndex::Probe(std::wstring_view name, size_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    const FoldedNameEqual equal;
    size_t at = hash & mask;
    while (m_slots[at].hash != 0 && (m_slots[at].hash != hash || !equal(m_slots[at].entry->name, name)))
        at = (at + 1) & mask;
    return at;
}

const RegistryValueIndex::Entry* RegistryValueIndex::Find(std::wstring_view name) const
{
    // An empty index may have no slots at all, and Probe's mask would then wrap.
    if (m_size == 0)
        return nullptr;
    const Slot& slot = m_slots[Probe(name, HashOf(name))];
    return slot.hash != 0 ? &slot.entry : nullptr;
}

RegistryValueIndex::Entry RegistryValueIndex::Insert(Entry entry, bool& added)
{
    // From empty, the first insert makes 4 slots; the third doubles them to 8, since 2 * 3 > 4.
    if (2 * (m_size + 1) > m_slots.size())
        Rebuild(std::max(kFewestSlots, 2 * m_slots.size()));
    const size_t hash = HashOf(entry->name);
    Slot& slot = m_slots[Probe(entry->name, hash)];
    added = slot.hash == 0;
    if (added) {
        slot = {hash, entry};
        ++m_size;
    }
    return slot.entry;
}

bool RegistryValueIndex::Erase(std::wstring_view name, Entry& erased)
{
    if (m_size == 0)
        return false;
    const size_t mask = m_slots.size() - 1;
    size_t hole = Probe(name, HashOf(name));
    if (m_slots[hole].hash == 0)
        return false;
    erased = m_slots[hole].entry;
    --m_size;
    // Each slot behind the hole in its run moves into it when the hole lies between the slot's
    // own place and where it stands, so every run stays unbroken without marks of removal.
    for (size_t at = (hole + 1) & mask; m_slots[at].hash != 0; at = (at + 1) & mask) {
        const size_t home = m_slots[at].hash & mask;
        // With 8 slots and a hole at 2, a slot at 3 whose home is 2 moves (1 >= 1); one whose home
        // is 3 stays (0 < 1).
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            m_slots[hole] = m_slots[at];
            hole = at;
        }
    }
    m_slots[hole].hash = 0;
    // 16 slots holding 1 value: 8 < 16, so the table halves to 8.
    if (m_slots.size() > kFewestSlots && 8 * m_size < m_slots.size())
        Rebuild(m_slots.size() / 2);
    return true;
}

void RegistryValueIndex::Clear()
{
    m_slots.clear();
    // Releases the slots' memory too; the next Insert starts again at kFewestSlots.
    m_slots.shrink_to_fit();
    m_size = 0;
}

void RegistryValueIndex::Rebuild(size_t slots)
{
    std::vector<Slot> old(slots);
    old.swap(m_slots);
    const size_t mask = slots - 1;
    for (const Slot& slot : old) {
        if (slot.hash == 0)
            continue;
        size_t at = slot.hash & mask;
        // No name comparison here: the stored names are already distinct.
        while (m_slots[at].hash != 0)
            at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}

}  // namespace platform
