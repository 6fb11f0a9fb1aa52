#include <gtest/gtest.h>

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
        {"'=' before a key is passed over", "[G]\n==K=v\n", "G", "K", "v"},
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
        {"byte-order mark", "\xEF\xBB\xBF[G]\nK=v\n", "G", "K", "v"},
        {"no line end at the end", "[G]\nK=v", "G", "K", "v"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const CBrowserIni ini(test.text);
        const std::string* value = ini.Get(test.group, test.key);
        if (test.value) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, test.value);
        } else {
            EXPECT_EQ(value, nullptr);
        }
    }
}

TEST(BrowserIni, GroupsAndTheirStringsKeepTheOrderTheyFirstAppearIn)
{
    CBrowserIni ini("[B]\nY=1\nX=2\nY=3\n[A]\nZ=4\n");
    ini.Set("C", "W", "5");
    ini.Set("B", "X", "6");
    ini.Set("", "K", "7");
    ini.Set("D]", "K", "8");
    ini.Set("C", "", "9");
    EXPECT_EQ(ini.Groups(), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(ini.GroupStrings("B"), (CBrowserIni::Strings{{"Y", "3"}, {"X", "6"}}));
    EXPECT_EQ(ini.GroupStrings("C"), (CBrowserIni::Strings{{"W", "5"}}));
    EXPECT_TRUE(ini.GroupStrings("none").empty());
}

}  // namespace
