#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RegistryNode.h"

using namespace platform;

namespace {

// Values set and deleted at random, under names that differ only in case, against a plain map
// of the folded names: the key's own index grows, shrinks and closes its gaps on every path.
TEST(RegistryNode, ValuesSetAndDeletedInAnyOrderAreFoundAsAMapFindsThem)
{
    std::mt19937 random(20261215);
    RegistryNode key;
    std::map<std::wstring, std::pair<std::wstring, uint8_t>> expected;  // folded name: name, data
    const auto nameOf = [&](unsigned number) {
        std::wstring name = L"value" + std::to_wstring(number);
        for (wchar_t& c : name)
            if (random() % 2)
                c = FoldRegistryChar(c);
        return name;
    };
    for (int round = 0; round < 40; ++round) {
        // Rounds alternate between filling the key and emptying most of it.
        const unsigned names = round % 2 ? 600 : 40;
        for (int step = 0; step < 3000; ++step) {
            const std::wstring name = nameOf(random() % names);
            const std::wstring folded = FoldRegistryName(name);
            if (random() % 3 == 0) {
                EXPECT_EQ(key.DeleteValue(name), expected.erase(folded) == 1) << folded;
            } else {
                const uint8_t data = static_cast<uint8_t>(random());
                key.SetValue(name, 3, {data});
                expected.emplace(folded, std::make_pair(name, data)).first->second.second = data;
            }
        }
        ASSERT_EQ(key.Values().size(), expected.size());
        for (unsigned number = 0; number < 600; ++number) {
            const std::wstring name = nameOf(number);
            const auto wanted = expected.find(FoldRegistryName(name));
            const RegistryValue* found = key.FindValue(name);
            ASSERT_EQ(found != nullptr, wanted != expected.end()) << name;
            if (found) {
                EXPECT_EQ(found->name, wanted->second.first);
                EXPECT_EQ(found->data, std::vector<uint8_t>{wanted->second.second});
            }
        }
    }
}

}  // namespace
