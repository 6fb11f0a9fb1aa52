#pragma once

#include <cstddef>
#include <list>
#include <string_view>
#include <vector>

namespace platform {

struct RegistryValue;

// The values of one key by their folded names: an open table of the values' hashes and
// places in their list, so that finding a value touches one slot and the value's own name,
// and indexing one allocates nothing (a hive with 100,000 values loads in a new process with
// each start of a program).
class RegistryValueIndex {
public:
    using Entry = std::list<RegistryValue>::iterator;

    // The entry of that name; null when there is none.
    const Entry* Find(std::wstring_view name) const;
    // Indexes entry under its own name unless a value of that name is there already; returns
    // the entry that holds the name, and whether it is entry.
    Entry Insert(Entry entry, bool& added);
    // Takes the name out; erased is its entry. False when the name is not there.
    bool Erase(std::wstring_view name, Entry& erased);
    void Clear();

private:
    struct Slot {
        size_t hash = 0;  // 0: a free slot
        Entry entry;
    };

    static size_t HashOf(std::wstring_view name);
    // Where name stands, or the free slot that ends its run.
    size_t Probe(std::wstring_view name, size_t hash) const;
    void Rebuild(size_t slots);

    std::vector<Slot> m_slots;  // a power of two, at most half of them used
    size_t m_size = 0;
};

}  // namespace platform
