/*
 * Forwards the index's hashing and comparison to RegistryNode's folding functors, one call each.
 */
#include "platform/FoldedNameIndex.h"

#include "platform/RegistryNode.h"

namespace platform {

size_t FoldedNameIndexHash(std::wstring_view name)
{
    return FoldedNameHash()(name);
}

bool FoldedNamesEqual(std::wstring_view a, std::wstring_view b)
{
    return FoldedNameEqual()(a, b);
}

}  // namespace platform
