/*
 * Tests how the browser's ini files are read as text. BrowserIniText turns a file's bytes into the
 * text the browser reads, BrowserIniString looks up one key in that text, and
 * ForEachBrowserIniString walks every key in line order. BrowserIniReader takes bytes in pieces
 * and keeps only the groups and keys its filter names. The piece test ties them together: for each
 * key asked for, the text the reader keeps must answer a lookup just as the whole converted file
 * does, whatever the size of the pieces.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "integration/browser/BrowserIni.h"
#include "integration/browser/BrowserIniReader.h"

namespace {

// Lines as Firefox's own reader takes them; each case looks up one key.
TEST(BrowserIni, ReadsLinesAsTheBrowserDoes)
{
    // The cases pin down these rules. A later line, or a group given again, overrides. Group and
    // key names tell letter case apart. Only blanks before a line are dropped, and the first '='
    // splits key from value. A comment needs '#' or ';' at the very start of a line. A header with
    // more than blanks after its ']' leaves the keys below it in no group. The first NUL ends the
    // text.
    const struct {
        const char* name;
        std::string text;
        const char* group;
        const char* key;
        // A null value means the lookup must be empty, which differs from the "an empty value"
        // case, where the key is present with an empty string.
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
        // Presence is asserted before the comparison, so an empty result ends the case instead of
        // being dereferenced.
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
    // The conversion works as follows. One leading UTF-8 mark is dropped, and a second stays as
    // text. A leading FF FE turns the rest from UTF-16LE into UTF-8: a surrogate without its
    // partner becomes U+FFFD, and an odd last byte is dropped. Any other start, FE FF included,
    // passes through byte for byte, NUL bytes too.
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
    // "[bad] x" opens no group, so Z=0 below it is not reported. The second [B] is reported at its
    // own place, so Y of B appears twice and the order follows the lines rather than grouping keys
    // by group.
    ForEachBrowserIniString("[B]\nY=1\nX=2\n[bad] x\nZ=0\n[A]\nZ=4\n[B]\nY=3\n",
                            [&](std::string_view group, std::string_view key, std::string_view value) {
                                strings.emplace_back(group, key, value);
                            });
    EXPECT_EQ(strings, (std::vector<String>{{"B", "Y", "1"}, {"B", "X", "2"}, {"A", "Z", "4"}, {"B", "Y", "3"}}));
}

// The file read in pieces of this size, keeping the keys K and L of the groups whose names
// begin with G.
std::string ReadInPieces(const std::string& bytes, size_t pieceSize)
{
    // The filter keeps groups whose name starts with G, so G and Gx match and H does not; within
    // them it keeps only the keys K and L.
    BrowserIniReader reader({[](std::string_view group) { return group.substr(0, 1) == "G"; }, {"K", "L"}});
    // Pieces are fed until the bytes run out or Take returns false. substr clips the last piece,
    // so a size beyond the end takes everything at once. For empty bytes Take is never called, and
    // Finish alone gives the result.
    for (size_t at = 0; at < bytes.size() && reader.Take(std::string_view(bytes).substr(at, pieceSize)); at += pieceSize) {
    }
    // Finish gives the kept text, which the test reads with the same lookup functions it uses on
    // whole text.
    return reader.Finish();
}

// Read in pieces of any size, a file gives the keys asked for as the whole file does, and keeps
// nothing else: neither what the browser passes over nor what was not asked for.
TEST(BrowserIni, AReaderInPiecesKeepsOnlyTheKeysAskedForAsTheWholeFileGivesThem)
{
    // 3 << 20 = 3,145,728 bytes of 'x', long enough that keeping it by mistake fails the size
    // check below.
    const std::string longText(3 << 20, 'x');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"plain", "[G]\nK=v\nL=w\nM=u\n"},
        {"a long comment line", "[G]\n#" + longText + "\nK=v\n;" + longText + "\n"},
        {"a long line of a group not asked for", "[H]\nK=" + longText + "\n[G]\nK=v\n"},
        {"a long key not asked for", "[G]\n" + longText + "=1\nK=v\n"},
        {"a long line without '='", "[G]\nK=v\n" + longText + "\n"},
        {"a long value asked for", "[G]\nK=" + longText + "\n"},
        {"the later line wins, across a group given twice", "[G]\nK=1\n[H]\nK=3\n[G]\nK=2\n[Gx]\nK=4\n"},
        {"blanks before lines", "  [G]\n \tK=v\n\t L=w\n"},
        {"blanks after a key", "[G]\nK =v\nL= w \n"},
        {"a comment sign after blanks", "[G]\n #K=v\nK=1\n"},
        {"lines that begin with '='", "[G]\nK=1\n=K=2\n==L=3\n"},
        {"more than blanks after a header", "[G]\nK=1\n[G]x\nK=2\n"},
        {"a header without its bracket", "[G\nK=v\n"},
        {"a name with a bracket", "[G]\nK=1\n[G[x]\nK=2\n"},
        {"keys before any group", "K=v\n[G]\nL=w\n"},
        {"lone CR and CR LF line ends", "[G]\rK=v\r\nL=w\r"},
        {"no line end at the end", "[G]\nK=v"},
        {"the text ends at a NUL", std::string("[G]\nK=1\0\nK=2\nL=3\n", 17)},
        {"UTF-8 behind its mark", "\xEF\xBB\xBF[G]\nK=v\n"},
        {"a mark that is not all there", "\xEF\xBB"},
        {"a file of one byte", "["},
        {"UTF-16LE behind its mark", std::string("\xFF\xFE[\0G\0]\0\n\0K\0=\0\xE9\0\x3C\xD8\x00\xDF\x00\xD8x\0", 24)},
        {"UTF-16LE with a last surrogate and an odd byte", std::string("\xFF\xFE[\0G\0]\0\n\0K\0=\0\x00\xD8y", 17)},
        {"a NUL character in UTF-16LE", std::string("\xFF\xFE[\0G\0]\0\n\0K\0=\0x\0\0\0y\0", 20)},
        {"bytes that are no UTF-8", "[G]\nK=caf\xE9\n"},
    };
    // Gx/K checks that a second group matched by the prefix filter keeps its own value apart from
    // G's.
    const std::pair<const char*, const char*> asked[] = {{"G", "K"}, {"G", "L"}, {"Gx", "K"}};
    for (const auto& test : cases) {
        // The expected answers come from the whole file converted at once; they are compared with
        // what the reader kept.
        const std::string whole = BrowserIniText(test.bytes);
        // Sizes 1, 2, 3 and 5 put piece borders inside the UTF-8 and UTF-16 marks, CR LF pairs,
        // surrogate pairs and long runs. 65536 and one past the size take most cases in a single
        // piece.
        for (const size_t pieceSize : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{65536}, test.bytes.size() + 1}) {
            SCOPED_TRACE(std::string(test.name) + ", in pieces of " + std::to_string(pieceSize));
            const std::string kept = ReadInPieces(test.bytes, pieceSize);
            // Every asked key, present or absent, must agree with the lookup in the whole text, so
            // piece borders never change a value or which line wins.
            for (const auto& [group, key] : asked)
                EXPECT_EQ(BrowserIniString(kept, group, key), BrowserIniString(whole, group, key)) << group << "/" << key;
            // Nothing but the keys asked for, each under its group's header.
            size_t keys = 0;
            // Counts every line of the whole text that the filter keeps, repeats included, since
            // ForEachBrowserIniString reports each line, not only the last of a key.
            ForEachBrowserIniString(whole, [&keys](std::string_view group, std::string_view key, std::string_view) {
                keys += group.substr(0, 1) == "G" && (key == "K" || key == "L") ? 1 : 0;
            });
            size_t keptKeys = 0;
            ForEachBrowserIniString(kept, [&keptKeys](std::string_view, std::string_view, std::string_view) { ++keptKeys; });
            EXPECT_EQ(keptKeys, keys);
            // The kept text may grow past the whole text by at most four bytes per kept key; any
            // more would mean something besides the asked keys was kept.
            EXPECT_LE(kept.size(), whole.size() + 4 * keys) << kept.substr(0, 80);
            // Where the whole text holds the 3 MiB run outside a kept value, the kept text must
            // stay under 100 bytes, showing the run was dropped as it was read.
            if (whole.find(longText) != std::string::npos && std::string(test.name) != "a long value asked for") {
                EXPECT_LT(kept.size(), size_t{100});
            }
        }
    }
}

}  // namespace
