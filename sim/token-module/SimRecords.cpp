/*
 * Both FindPin overloads search the pins linearly with FindBy, which returns the first record
 * whose field equals the key, or null. The pointer's constness follows that of the container.
 */
#include "sim/token-module/SimRecords.h"

#include <algorithm>

namespace sim {

namespace {

template <typename Records, typename Key, typename Field>
auto FindBy(Records& records, const Key& key, Field field) -> decltype(&records.front())
{
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const auto& record) { return record.*field == key; });
    return found == records.end() ? nullptr : &*found;
}

}  // namespace

SimPin* SimToken::FindPin(CK_ULONG kind)
{
    return FindBy(pins, kind, &SimPin::kind);
}

const SimPin* SimToken::FindPin(CK_ULONG kind) const
{
    return FindBy(pins, kind, &SimPin::kind);
}

}  // namespace sim
