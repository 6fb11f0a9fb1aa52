/*
 * Tests the PIN policy's four rule checks, its tolerance levels and the English texts it builds,
 * all on CPinPolicy objects set up in memory with no token. The checks return a smart-card style
 * status word: 0x9000 passes, and 0x64xx refuses with a low nibble carrying a distance, position,
 * count or length. ExplainPinPolicyStatus turns such a word, plus the PIN when given, back into
 * text. The Describe* methods render each rule group, or say it is disabled when PoliciesEnabled
 * clears it. Parameterised suites use PrintTo overloads so a failing case prints its PIN instead
 * of raw bytes.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/PinPolicy.h"

namespace {

// Takes the string's size rather than a terminator, so an empty text and bytes such as \x01 or
// \xE9 keep their exact length.
CByteBuffer Pin(const std::string& text)
{
    return CByteBuffer(text.data(), text.size());
}

struct DistanceCase {
    const char* pin;
    int threshold;
    bool fullCheck;
    bool caseSensitive;
    uint32_t expected;
};

// Found by googletest through argument-dependent lookup; it names a failing parameter in the test
// output.
void PrintTo(const DistanceCase& c, std::ostream* os)
{
    *os << '"' << c.pin << "\" threshold " << c.threshold << (c.fullCheck ? " full" : "");
}

class DistanceRule : public testing::TestWithParam<DistanceCase> {};

TEST_P(DistanceRule, GivesTheStatusWordOfTheFirstRefusedPair)
{
    const DistanceCase& c = GetParam();
    CPinPolicy policy;
    policy.P1Threshold = static_cast<uint8_t>(c.threshold);
    policy.P1FullPinCheck = c.fullCheck;
    policy.P1CaseSensitive = c.caseSensitive;
    // The low nibble of a refusal is the distance of the refused pair, so 0x6441 means two
    // neighbours one apart.
    EXPECT_EQ(policy.CheckDistance(Pin(c.pin)), c.expected) << c.pin;
}

// Worked: "1355" at threshold 1 without the full check passes 1-3 (distance 2) but refuses 5-5 at
// distance 0, giving 0x6440. "Aa" is refused only when case-insensitive, since 'A' and 'a' are 32
// apart otherwise. "a1" is 0x61 - 0x31 = 0x30 = 48 apart, and 48 & 0xF = 0, so the word is 0x6440.
// With the full check, "1243" and "12" pass while "1234" does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DistanceRule,
    testing::Values(DistanceCase{"2468", 1, false, true, 0x9000}, DistanceCase{"1234", 1, false, true, 0x6441},
                    DistanceCase{"4321", 1, false, true, 0x6441}, DistanceCase{"1355", 1, false, true, 0x6440},
                    DistanceCase{"1", 5, false, true, 0x9000}, DistanceCase{"", 5, false, true, 0x9000},
                    DistanceCase{"1234", 1, true, true, 0x6441}, DistanceCase{"1243", 1, true, true, 0x9000},
                    DistanceCase{"12", 1, true, true, 0x9000}, DistanceCase{"aaaa", 0, true, true, 0x6440},
                    DistanceCase{"2468", 1, true, true, 0x9000}, DistanceCase{"2468", 2, true, true, 0x6442},
                    DistanceCase{"Aa", 0, false, false, 0x6440}, DistanceCase{"Aa", 0, false, true, 0x9000},
                    // Distances above 15 keep only their low four bits in the status word.
                    DistanceCase{"a1", 60, false, true, 0x6440 + (0x30 & 0xF)}));

struct ClassCase {
    const char* pin;
    uint8_t mask;
    int classes;
    int population;
    int minimumLength;
    uint32_t expected;
};

void PrintTo(const ClassCase& c, std::ostream* os)
{
    *os << '"' << c.pin << "\" mask " << int(c.mask);
}

class ClassRule : public testing::TestWithParam<ClassCase> {};

TEST_P(ClassRule, GivesTheStatusWordOfTheFirstBrokenTest)
{
    const ClassCase& c = GetParam();
    CPinPolicy policy;
    policy.P2ClassMask = c.mask;
    policy.P2NbClass = static_cast<uint8_t>(c.classes);
    policy.P2PopMin = static_cast<uint8_t>(c.population);
    policy.P2MinLen = static_cast<uint8_t>(c.minimumLength);
    // 0x64Bn names a used class that counts only n characters, 0x64An a PIN shorter than n, and
    // 0x649n a PIN that uses only n classes within the mask.
    EXPECT_EQ(policy.CheckClasses(Pin(c.pin)), c.expected) << c.pin;
}

// Worked: "abc1" uses two classes but holds one digit, so 0x64B1. "aaaa" uses one class where two
// are needed, so 0x6491. "ab12" with a minimum of 6 gives 0x64A6. '$' counts under mask bit 0x10
// and '!' under 0x08, as the "ab$$" and "ab!!" cases expect.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassRule,
    testing::Values(ClassCase{"abc1", 0x0F, 2, 2, 0, 0x64B1}, ClassCase{"ab12", 0x0F, 2, 2, 4, 0x9000},
                    ClassCase{"ab12", 0x0F, 2, 2, 6, 0x64A6}, ClassCase{"ab$$", 0x08, 1, 1, 0, 0x6490},
                    ClassCase{"ab$$", 0x10, 1, 1, 0, 0x9000}, ClassCase{"ab!!", 0x08, 1, 2, 0, 0x9000},
                    ClassCase{"aaaa", 0x0F, 2, 1, 0, 0x6491}, ClassCase{"aB1!", 0x1F, 4, 1, 0, 0x9000},
                    // A class outside the mask that is too thin is named first, whatever the mask says.
                    ClassCase{"a12B", 0x06, 2, 2, 0, 0x64B1},
                    // Space, control characters and bytes from 0x80 are other characters.
                    ClassCase{"a b\x01\xE9", 0x10, 1, 9, 0, 0x9000}));

TEST(RestrictionRule, RefusesTheFirstCharacterAgainstTheListAndRemembersIt)
{
    CPinPolicy policy;
    policy.P4CharList = Pin("0123456789");
    policy.P4IsWhiteList = 1;
    // The low nibble is the zero-based position of the first refused character: 'a' sits at index
    // 2 of "12a4".
    EXPECT_EQ(policy.CheckRestriction(Pin("12a4")), 0x6402u);
    // The refused character is kept in offendingCharacter for ExplainPinPolicyStatus to quote.
    EXPECT_EQ(policy.offendingCharacter, 'a');
    EXPECT_EQ(policy.CheckRestriction(Pin("1234")), 0x9000u);

    policy.P4IsWhiteList = 0;
    EXPECT_EQ(policy.CheckRestriction(Pin("ab7c")), 0x6402u);
    EXPECT_EQ(policy.offendingCharacter, '7');
    EXPECT_EQ(policy.CheckRestriction(Pin("abcd")), 0x9000u);
    // Positions past 15 keep only their low four bits.
    EXPECT_EQ(policy.CheckRestriction(Pin("abcdefghijklmnopq9")), 0x6401u);
}

// Worked: normalised thresholds are squared before bucketing, so 2 gives 4 and level 1, 3 gives 9
// and level 2, and 4 gives 16 and level 3. The unnormalised buckets are 1-5 for level 1, 6-12 for
// level 2, and 0 or 13 and above for level 3.
TEST(ToleranceLevel, FollowsTheThresholdSquaredWhenNormalised)
{
    const struct {
        int threshold;
        bool normalise;
        int level;
    } cases[] = {{0, false, 3}, {1, false, 1}, {5, false, 1}, {6, false, 2}, {12, false, 2},
                 {13, false, 3}, {2, true, 1}, {3, true, 2}, {4, true, 3}, {200, true, 3}};
    for (const auto& c : cases) {
        CPinPolicy policy;
        policy.P3Threshold = static_cast<uint8_t>(c.threshold);
        policy.P3LengthNormalize = c.normalise;
        EXPECT_EQ(policy.GetToleranceLevel(), c.level) << c.threshold << " " << c.normalise;
    }
}

struct ExplainCase {
    uint32_t status;
    const char* pin;
    const char* expected;
};

void PrintTo(const ExplainCase& c, std::ostream* os)
{
    *os << std::hex << c.status << " \"" << c.pin << '"';
}

class Explanation : public testing::TestWithParam<ExplainCase> {};

TEST_P(Explanation, NamesTheRuleOfTheStatusWord)
{
    const ExplainCase& c = GetParam();
    // Each field gets a distinct value so every text shows which field it reads: threshold 2,
    // population 3, history threshold 7, and '#' as the remembered character.
    CPinPolicy policy;
    policy.P1Threshold = 2;
    policy.P2PopMin = 3;
    policy.P2ClassMask = 0x0F;
    policy.P3Threshold = 7;
    policy.P3HistorySize = 5;
    policy.offendingCharacter = '#';
    EXPECT_EQ(policy.ExplainPinPolicyStatus(c.status, Pin(c.pin)), wxString::FromUTF8(c.expected));
}

// Worked: 0x6441 quotes distance 1 from the nibble and threshold 2 from P1Threshold, 0x64B1 quotes
// count 1 and minimum 3 from P2PopMin, and 0x64C4 quotes level 4 with threshold 7. Any 0x90xx up
// to 0x903F counts as valid, while 0x9040 and 0x6A80 are reported as communication problems.
// 0x6402 quotes the PIN's character at index 2 when the PIN has one, and otherwise
// offendingCharacter.
INSTANTIATE_TEST_SUITE_P(
    Cases, Explanation,
    testing::Values(
        ExplainCase{0x9000, "", "Congratulations,\nthis seems to be a valid code."},
        ExplainCase{0x903F, "", "Congratulations,\nthis seems to be a valid code."},
        ExplainCase{0x6A80, "", "Communication problem: 6A80"},
        ExplainCase{0x9040, "", "Communication problem: 9040"},
        ExplainCase{0x6402, "12a4", "The code contains a character that is not allowed: \"a\""},
        ExplainCase{0x6402, "", "The code contains a character that is not allowed: \"#\""},
        // A position past the PIN names the character the card reported.
        ExplainCase{0x640A, "12", "The code contains a character that is not allowed: \"#\""},
        ExplainCase{0x6441, "",
                    "Code too weak:\nthe distance between consecutive characters is 1.\nIt has to be greater "
                    "than 2."},
        ExplainCase{0x6485, "", "Unrecognised error code: 6485"},
        ExplainCase{0x6491, "ab", "Code invalid:\nThis code uses lower-case letters.\nIt is missing upper-case "
                                  "letters, numbers and punctuation characters."},
        ExplainCase{0x6490, "", "Code invalid:\nThis code uses nothing.\nIt is missing lower-case letters, "
                                "upper-case letters, numbers and punctuation characters."},
        // The class use text takes the dollar sign as punctuation.
        ExplainCase{0x6492, "aB1$", "Code invalid:\nThis code uses lower-case letters, upper-case letters, numbers "
                                    "and punctuation characters.\nIt is missing nothing."},
        ExplainCase{0x64A6, "", "Code too short:\nThe policy expects a length of at least 6 characters."},
        ExplainCase{0x64B1, "",
                    "Too few characters of one class:\nThis code uses enough classes of characters,\nbut one of them "
                    "counts only 1.\nIt has to count at least 3."},
        ExplainCase{0x64C4, "", "Code too similar to an old one:\nThe similarity is too high for the chosen "
                                "tolerance level (4).\nThe internal threshold is set to 7."}));

TEST(HistoryExplanation, NamesTheHistorySizeWhenStrict)
{
    CPinPolicy policy;
    policy.P3StrictOnly = 1;
    policy.P3HistorySize = 5;
    // With P3StrictOnly set, 0x64C0 names the history size; the PIN argument is left out here.
    EXPECT_EQ(policy.ExplainPinPolicyStatus(0x64C0),
              "Code already known:\nThe code you entered is the same as one of the last 5 codes set on "
              "this token.");
}

TEST(RuleDescriptions, DisabledGroupsSaySo)
{
    CPinPolicy policy;
    // Clearing every bit of PoliciesEnabled turns all four descriptions into the disabled text.
    policy.PoliciesEnabled = 0;
    EXPECT_EQ(policy.DescribeDistanceRule(), "Distance:\nThis policy is disabled");
    EXPECT_EQ(policy.DescribeClassRule(), "Diversification:\nThis policy is disabled");
    EXPECT_EQ(policy.DescribeHistoryRule(), "History checking:\nThis policy is disabled");
    EXPECT_EQ(policy.DescribeRestrictionRule(), "Character restriction:\nThis policy is disabled");
}

// Examples are given only for thresholds 0 to 2, and case-insensitivity appends a closing clause.
TEST(RuleDescriptions, DistanceRuleGivesAnExampleForSmallThresholds)
{
    const struct {
        int threshold;
        bool caseSensitive;
        const char* expected;
    } cases[] = {
        {0, true, "Distance:\nThe distance between consecutive characters has to be more than 0 (for "
                  "example, \"aaaa\" would not be correct)."},
        {1, false, "Distance:\nThe distance between consecutive characters has to be more than 1 (for "
                   "example, \"7654321\" or \"abcd\" would not be correct), whatever the case of the letters."},
        {2, true, "Distance:\nThe distance between consecutive characters has to be more than 2 (for "
                  "example, \"02468\" would not be correct)."},
        {3, true, "Distance:\nThe distance between consecutive characters has to be more than 3."},
    };
    for (const auto& c : cases) {
        CPinPolicy policy;
        policy.PoliciesEnabled = 0xFF;
        policy.P1Threshold = static_cast<uint8_t>(c.threshold);
        policy.P1CaseSensitive = c.caseSensitive;
        EXPECT_EQ(policy.DescribeDistanceRule(), c.expected);
    }
}

TEST(RuleDescriptions, ClassRuleListsTheCountedClasses)
{
    CPinPolicy policy;
    policy.PoliciesEnabled = 0xFF;
    policy.P2MinLen = 6;
    policy.P2NbClass = 1;
    policy.P2PopMin = 1;
    policy.P2ClassMask = 0x05;
    // Mask 0x05 lists lower-case letters and numbers, and a count of 1 uses the singular "class"
    // and "character".
    EXPECT_EQ(policy.DescribeClassRule(),
              "Diversification:\nThe code has to be at least 6 characters long.\nThe code has to use at "
              "least 1 class chosen from lower-case letters, numbers, and each class it uses has to count at least "
              "1 character.");
    policy.P2NbClass = 3;
    policy.P2PopMin = 2;
    policy.P2ClassMask = 0x1F;
    // Mask 0x1F lists five classes, and counts above 1 switch to plural wording.
    EXPECT_EQ(policy.DescribeClassRule(),
              "Diversification:\nThe code has to be at least 6 characters long.\nThe code has to use at "
              "least 3 classes chosen from lower-case letters, upper-case letters, numbers, punctuation characters, "
              "accented characters, and each class it uses has to count at least 2 characters.");
}

TEST(RuleDescriptions, HistoryRuleNamesSizeToleranceAndCase)
{
    CPinPolicy policy;
    policy.PoliciesEnabled = 0xFF;
    policy.P3HistorySize = 255;
    policy.P3Threshold = 8;
    // Size 255 is described as the card's maximum, and threshold 8 falls in the 6-12 bucket,
    // described as medium tolerance.
    EXPECT_EQ(policy.DescribeHistoryRule(),
              "History checking:\nThe size of the history memory is the maximum available on the card, and the "
              "level of tolerance is medium: the two compared codes must not share too many letters at the same "
              "place. The similarity is calculated taking the case of the letters into account.");
    policy.P3HistorySize = 4;
    policy.P3StrictOnly = 1;
    policy.P3CaseInsensitive = 1;
    // Strict mode replaces the tolerance clause with the statement that every code in the history
    // is refused.
    EXPECT_EQ(policy.DescribeHistoryRule(),
              "History checking:\nThe size of the history memory is 4. Every code in the history will be "
              "refused. The similarity is calculated whatever the case of the letters.");
}

TEST(RuleDescriptions, RestrictionRuleShowsTheList)
{
    CPinPolicy policy;
    policy.PoliciesEnabled = 0xFF;
    // An empty list means no restriction, whatever P4IsWhiteList holds.
    EXPECT_EQ(policy.DescribeRestrictionRule(), "Character restriction:\nAll the characters are allowed.");
    policy.P4CharList = Pin("0123");
    policy.P4IsWhiteList = 1;
    EXPECT_EQ(policy.DescribeRestrictionRule(),
              "Character restriction:\nOnly some characters are allowed in the code. These are: \"0123\" "
              "(without the surrounding `\"`)");
    policy.P4IsWhiteList = 0;
    EXPECT_EQ(policy.DescribeRestrictionRule(),
              "Character restriction:\nSome characters are not allowed in the code. These are: \"0123\" "
              "(without the surrounding `\"`)");
}

TEST(RuleDescriptions, TextsStopAt500Characters)
{
    CPinPolicy policy;
    policy.PoliciesEnabled = 0xFF;
    std::string list(600, 'x');
    policy.P4CharList = Pin(list);
    // A 600-character list would make a longer text, but the description is cut at 500 characters.
    EXPECT_EQ(policy.DescribeRestrictionRule().length(), 500u);
}

}  // namespace
