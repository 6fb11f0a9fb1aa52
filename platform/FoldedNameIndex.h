#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace platform {

// The hash of a name in its folded form and the comparison of two names so, for the index
// below (RegistryNode's FoldedNameHash and FoldedNameEqual).
size_t FoldedNameIndexHash(std::wstring_view name);
bool FoldedNamesEqual(std::wstring_view a, std::wstring_view b);

// Entries by their folded names: an open table of the names' hashes and the entries, so that
// finding a name touches one slot and, where the hashes agree, the entry's name, and indexing
// an entry allocates nothing (a hive with 100,000 values loads in a new process with each
// start of a program). The caller keeps the entries; nameOf(entry) gives an entry's name.
template <typename Entry>
class FoldedNameIndex {
public:
    // The entry of that name; null when there is none.
    template <typename NameOf>
    const Entry* Find(std::wstring_view name, NameOf nameOf) const
    {
        if (m_size == 0)
            return nullptr;
        const Slot& slot = m_slots[Probe(name, HashOf(name), nameOf)];
        return slot.hash != 0 ? &slot.entry : nullptr;
    }

    // Indexes entry under name unless an entry of that name is there already; returns the
    // entry that holds the name, and whether it is entry.
    template <typename NameOf>
    Entry Insert(Entry entry, std::wstring_view name, NameOf nameOf, bool& added)
    {
        if (2 * (m_size + 1) > m_slots.size())
            Rebuild(std::max(kFewestSlots, 2 * m_slots.size()));
        const size_t hash = HashOf(name);
        Slot& slot = m_slots[Probe(name, hash, nameOf)];
        added = slot.hash == 0;
        if (added) {
            slot = {hash, entry};
            ++m_size;
        }
        return slot.entry;
    }

    // Takes the name out; erased is its entry. False when the name is not there.
    template <typename NameOf>
    bool Erase(std::wstring_view name, NameOf nameOf, Entry& erased)
    {
        if (m_size == 0)
            return false;
        const size_t mask = m_slots.size() - 1;
        size_t hole = Probe(name, HashOf(name), nameOf);
        if (m_slots[hole].hash == 0)
            return false;
        erased = m_slots[hole].entry;
        --m_size;
        // Each slot behind the hole in its run moves into it when the hole lies between the
        // slot's own place and where it stands, so every run stays unbroken without marks of
        // removal.
        for (size_t at = (hole + 1) & mask; m_slots[at].hash != 0; at = (at + 1) & mask) {
            const size_t home = m_slots[at].hash & mask;
            if (((at - home) & mask) >= ((at - hole) & mask)) {
                m_slots[hole] = m_slots[at];
                hole = at;
            }
        }
        m_slots[hole].hash = 0;
        if (m_slots.size() > kFewestSlots && 8 * m_size < m_slots.size())
            Rebuild(m_slots.size() / 2);
        return true;
    }

    void Clear()
    {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_size = 0;
    }

private:
    // A key of one or two entries keeps a table of four slots.
    static constexpr size_t kFewestSlots = 4;

    struct Slot {
        size_t hash = 0;  // 0: a free slot
        Entry entry{};
    };

    static size_t HashOf(std::wstring_view name)
    {
        size_t hash = FoldedNameIndexHash(name);
        hash ^= hash >> 32;  // the slot is taken from the low bits
        return hash == 0 ? 1 : hash;
    }

    // Where name stands, or the free slot that ends its run.
    template <typename NameOf>
    size_t Probe(std::wstring_view name, size_t hash, NameOf nameOf) const
    {
        const size_t mask = m_slots.size() - 1;
        size_t at = hash & mask;
        while (m_slots[at].hash != 0 &&
               (m_slots[at].hash != hash || !FoldedNamesEqual(nameOf(m_slots[at].entry), name)))
            at = (at + 1) & mask;
        return at;
    }

    void Rebuild(size_t slots)
    {
        std::vector<Slot> old(slots);
        old.swap(m_slots);
        const size_t mask = slots - 1;
        for (const Slot& slot : old) {
            if (slot.hash == 0)
                continue;
            size_t at = slot.hash & mask;
            while (m_slots[at].hash != 0)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;  // a power of two, at most half of them used
    size_t m_size = 0;
};

}  // namespace platform
