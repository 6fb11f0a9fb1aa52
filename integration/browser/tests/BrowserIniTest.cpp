#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "integration/browser/BrowserIni.h"

namespace {

// Lines as Firefox's own reader takes them; each case looks up one key.
TEST(BrowserIni, ReadsLinesAsTheBrowserDoes)
{
    const struct {
        const char* name;
        std::string text;
        const char* group;
        const char* key;
        const char* value;  // null: not there
    } cases[] = {
        {"plain", "[G]\nK=v\n", "G", "K", "v"},
        {"the later line of a key wins", "[G]\nK=1\nK=2\n", "G", "K", "2"},
        {"a group given twice is one group", "[G]\nK=1\n[H]\nK=3\n[G]\nK=2\n", "G", "K", "2"},
        {"names tell letter case apart", "[G]\nk=v\n", "G", "K", nullptr},
        {"groups tell letter case apart", "[g]\nK=v\n", "G", "K", nullptr},
        {"blanks before a line are passed over", "  [G]\n \tK=v\n", "G", "K", "v"},
        {"blanks after a key belong to it", "[G]\nK =v\n", "G", "K", nullptr},
        {"blanks around a value belong to it", "[G]\nK= v \n", "G", "K", " v "},
        {"the first '=' splits", "[G]\nK=a=b\n", "G", "K", "a=b"},
        {"a line that begins with '=' is no key", "[G]\nK=1\n=K=2\n", "G", "K", "1"},
        {"nor is one that begins with '=='", "[G]\n==K=v\n", "G", "K", nullptr},
        {"an empty value", "[G]\nK=\n", "G", "K", ""},
        {"a line without '=' is nothing", "[G]\nK\nK2=v\n", "G", "K", nullptr},
        {"a comment starts a line", "[G]\n#K=v\n;L=w\n", "G", "#K", nullptr},
        {"a comment sign after blanks is a key's", "[G]\n #K=v\n", "G", "#K", "v"},
        {"more than blanks after a header opens no group", "[G]\nK=1\n[G]x\nK=2\n", "G", "K", "1"},
        {"blanks after a header", "[G]  \nK=v\n", "G", "K", "v"},
        {"a header without its bracket opens the group", "[G\nK=v\n", "G", "K", "v"},
        {"a bracket at once opens no group", "[G]\nK=1\n[]G]\nK=2\n", "G", "K", "1"},
        {"a name with a bracket holds nothing", "[G[x]\nK=v\n", "G[x", "K", nullptr},
        {"keys before any group count for nothing", "K=v\n[G]\n", "G", "K", nullptr},
        {"lone CR line ends", "[G]\rK=v\r", "G", "K", "v"},
        {"CR LF line ends", "[G]\r\nK=v\r\n", "G", "K", "v"},
        {"no line end at the end", "[G]\nK=v", "G", "K", "v"},
        {"the text ends at a NUL", std::string("[G]\nK=1\n\0K=2\n", 13), "G", "K", "1"},
        {"a NUL ends a value", std::string("[G]\nK=1\0x\n", 10), "G", "K", "1"},
        {"bytes that are no UTF-8 are kept", "[G]\nK=caf\xE9\n", "G", "K", "caf\xE9"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<std::string_view> value = BrowserIniString(test.text, test.group, test.key);
        if (test.value) {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(*value, test.value);
        } else {
            EXPECT_FALSE(value.has_value());
        }
    }
}

// The bytes of a file as the browser takes them: its marks, and every byte behind none.
TEST(BrowserIni, TakesTheBytesOfAFileAsTheBrowserDoes)
{
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-8", "[G]\n", "[G]\n"},
        {"UTF-8 behind its mark", "\xEF\xBB\xBF[G]\n", "[G]\n"},
        {"a second mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF[G]", "\xEF\xBB\xBF[G]"},
        {"bytes that are no UTF-8", "[caf\xE9]", "[caf\xE9]"},
        {"NUL bytes stay for the reader", std::string("[G]\0\0", 5), std::string("[G]\0\0", 5)},
        {"UTF-16LE behind its mark", std::string("\xFF\xFE[\0G\0]\0", 8), "[G]"},
        {"UTF-16LE beyond ASCII", std::string("\xFF\xFE\xE9\0\xAC\x20\x3C\xD8\x00\xDF", 10),
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8C\x80"},
        {"a surrogate without its partner", std::string("\xFF\xFE\x00\xD8x\0", 6), "\xEF\xBF\xBDx"},
        {"a last surrogate without its partner", std::string("\xFF\xFE\x00\xDC", 4), "\xEF\xBF\xBD"},
        {"an odd last byte", std::string("\xFF\xFEx\0y", 5), "x"},
        {"a NUL character", std::string("\xFF\xFEx\0\0\0y\0", 8), std::string("x\0y", 3)},
        {"a big-endian mark is bytes", std::string("\xFE\xFF\0[", 4), std::string("\xFE\xFF\0[", 4)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(BrowserIniText(test.bytes), test.text);
    }
}

TEST(BrowserIni, GivesEveryKeyInTheOrderOfItsLines)
{
    using String = std::tuple<std::string, std::string, std::string>;
    std::vector<String> strings;
    ForEachBrowserIniString("[B]\nY=1\nX=2\n[bad] x\nZ=0\n[A]\nZ=4\n[B]\nY=3\n",
                            [&](std::string_view group, std::string_view key, std::string_view value) {
                                strings.emplace_back(group, key, value);
                            });
    EXPECT_EQ(strings, (std::vector<String>{{"B", "Y", "1"}, {"B", "X", "2"}, {"A", "Z", "4"}, {"B", "Y", "3"}}));
}

}  // namespace
