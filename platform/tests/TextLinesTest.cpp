#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TextLines.h"

using namespace platform;

namespace {

// Each line's text and its end, as the reader sees them.
std::vector<std::string> Split(std::string_view text)
{
    std::vector<std::string> parts;
    for (size_t begin = 0; begin < text.size();) {
        const TextLine line = LineAt(text, begin);
        parts.emplace_back(text.substr(line.begin, line.end - line.begin));
        parts.emplace_back(LineEndOf(text, line));
        begin = line.next;
    }
    return parts;
}

}  // namespace

TEST(TextLines, EveryKindOfLineEndEndsALineAndIsKept)
{
    const struct {
        const char* text;
        std::vector<std::string> parts;
    } cases[] = {
        {"", {}},
        {"a", {"a", ""}},
        {"a\nb\n", {"a", "\n", "b", "\n"}},
        {"a\r\nb\r\n", {"a", "\r\n", "b", "\r\n"}},
        {"a\rb\r", {"a", "\r", "b", "\r"}},
        {"a\r\r\nb\n\rc", {"a", "\r", "", "\r\n", "b", "\n", "", "\r", "c", ""}},
        {"x.dll\r; comment k\xc3\xa9pt\r\n", {"x.dll", "\r", "; comment k\xc3\xa9pt", "\r\n"}},
        {"\n\n", {"", "\n", "", "\n"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Split(c.text), c.parts) << c.text;
}

TEST(TextLines, AddedLinesTakeTheFirstEndOfTheText)
{
    const struct {
        const char* text;
        const char* end;
    } cases[] = {
        {"", "\n"}, {"no end", "\n"}, {"a\r\nb\n", "\r\n"}, {"a\rb\r\n", "\r"}, {"a\nb\r\n", "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstLineEnd(c.text), c.end) << c.text;
}

// Line ends are looked for many bytes at a time: each one is found wherever it falls in such a
// block, in lines of every length up to several blocks, and in the bytes left after the last.
TEST(TextLines, EndsAreFoundAtEveryPlaceOfLongLines)
{
    const char* const ends[] = {"\n", "\r", "\r\n"};
    std::string text;
    std::vector<std::string> parts;
    for (size_t length = 0; length < 70; ++length) {
        const std::string line(length, static_cast<char>('a' + length % 26));
        text += line + ends[length % 3];
        parts.push_back(line);
        parts.emplace_back(ends[length % 3]);
    }
    for (size_t tail = 0; tail < 20; ++tail) {
        std::vector<std::string> expected = parts;
        if (tail > 0) {
            expected.emplace_back(tail, 'z');
            expected.emplace_back();
        }
        EXPECT_EQ(Split(text + std::string(tail, 'z')), expected) << tail;
    }
}
