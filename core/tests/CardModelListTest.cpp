/*
 * Tests CCardModelList, which matches an 8-byte card identifier against model entries that each
 * have a model value and a mask. FindCardModel picks the matching entry with the highest score,
 * fills its display name and code, and leaves both outputs untouched when nothing matches. The
 * score MatchModel reports is the number of mask bytes that are not zero. Registry entries under
 * the Cards key are added to the 66-row built-in table: entries whose mask is short or whose code
 * is missing are skipped, and a registry entry wins a tie with a built-in row.
 */
#include <gtest/gtest.h>

#include "core/CardModelList.h"
#include "core/CardModelTable.h"
#include "core/tests/RegistrySeed.h"

namespace {

// One lookup: the identifier as hex (some with spaces), whether a match is expected, and the
// expected name and code.
struct MatchCase {
    const char* id;
    bool found;
    const char* name;
    const char* code;
};

class BuiltInModels : public testing::TestWithParam<MatchCase> {};

TEST_P(BuiltInModels, TheMostSpecificMatchWins)
{
    const MatchCase& c = GetParam();
    const CardMP::CCardModelList list;
    // Sentinel values that stay in place when the lookup fails.
    wxString name = "untouched";
    wxString code = "untouched";
    EXPECT_EQ(list.FindCardModel(CByteBuffer::FromHex(CByteBuffer(c.id)), name, code), c.found) << c.id;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(code, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltInModels,
    testing::Values(MatchCase{"19C104 00000D0000", true, "IBM JCOP41 Standard", "JC14STD"},
                    MatchCase{"19C1040000050000", true, "IBM JCOP41", "JC14"},
                    MatchCase{"1899000000000000", true, "Unspecified Java Card", "JAVACARD"},
                    MatchCase{"23840D0703 0D0000", true, "SPK 2.3 RAW RSA V7.0 T=1", "SPK23RAW"},
                    MatchCase{"2384 0D07 0307 0000", true, "SPK 2.3 Standard V7.0 T=1", "SPK 2.3 Standard V7.0 T=1"},
                    MatchCase{"2300000000000000", true, "SPK 2.3 Standard", "SPK 2.3 Standard"},
                    MatchCase{"19c800ffffffffff", true, "ORV SoftToken", "JC14"},
                    MatchCase{"0102030405060708", false, "untouched", "untouched"},
                    MatchCase{"0102030405060708090A0B0C0D0E0F10", false, "untouched", "untouched"},
                    MatchCase{"19C10400000D00", false, "untouched", "untouched"},
                    MatchCase{"", false, "untouched", "untouched"}));

TEST(CardModelTable, Has66Rows)
{
    // Adding or removing a built-in row means changing this count.
    EXPECT_EQ(CardModelTable().size(), 66u);
}

TEST(CardModelScore, CountsTheMaskedBytes)
{
    // Worked example: the mask is FF F0 0F 00 00 FF 00 00. For 19 CE A4, byte 1 gives CE&F0 = C0 =
    // C1&F0 and byte 2 gives A4&0F = 04, and byte 5 matches, so the four non-zero mask bytes give
    // a score of 4. D1&F0 = D0 does not match, so the next call fails.
    const CardMP::CardModelEntry entry{"x", "X", {0x19, 0xC1, 0x04, 0, 0, 0x0D, 0, 0}, {0xFF, 0xF0, 0x0F, 0, 0, 0xFF, 0, 0}};
    int score = -1;
    EXPECT_TRUE(CardMP::CCardModelList::MatchModel(entry, {0x19, 0xCE, 0xA4, 7, 7, 0x0D, 7, 7}, &score));
    EXPECT_EQ(score, 4);
    EXPECT_FALSE(CardMP::CCardModelList::MatchModel(entry, {0x19, 0xD1, 0x04, 0, 0, 0x0D, 0, 0}, &score));
    // A null score pointer is accepted.
    EXPECT_TRUE(CardMP::CCardModelList::MatchModel(entry, {0x19, 0xC1, 0x04, 0, 0, 0x0D, 0, 0}, nullptr));
    // An empty model and mask match any identifier with a score of 0.
    const CardMP::CardModelEntry unmasked{"y", "Y", {}, {}};
    EXPECT_TRUE(CardMP::CCardModelList::MatchModel(unmasked, {1, 2, 3, 4, 5, 6, 7, 8}, &score));
    EXPECT_EQ(score, 0);
}

class RegistryModels : public registry_test::RegistryTest {};

TEST_F(RegistryModels, OverrideAndExtendTheBuiltInTable)
{
    Seed(RegistryFile(R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Holvenar\Kestrova\2.0\Cards\A Seven Byte Mask]
"ModelID"="SEVEN"
"Model"=hex:19,c1,04,00,00,0d,00,00
"Mask"=hex:ff,ff,ff,ff,ff,ff,00

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Holvenar\Kestrova\2.0\Cards\Our JCOP41]
"ModelID"="OURS41"
"Model"=hex:19,c1,04,00,00,0d,00,00
"Mask"=hex:ff,ff,ff,00,00,ff,00,00

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Holvenar\Kestrova\2.0\Cards\Precise JCOP41]
"ModelID"="PRECISE41"
"Model"=hex:19,c1,04,00,00,0d,00,00
"Mask"=hex:ff,ff,ff,ff,ff,ff,ff,00

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Holvenar\Kestrova\2.0\Cards\Zero Mask]
"ModelID"="ZERO"
"Model"=hex:01,02,03,04,05,06,07,08
"Mask"=hex:00,00,00,00,00,00,00,00

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Holvenar\Kestrova\2.0\Cards\Without Code]
"Model"=hex:01,02,03,04,05,06,07,08
"Mask"=hex:ff,ff,ff,ff,ff,ff,ff,ff
)"));
    const CardMP::CCardModelList list;
    ASSERT_EQ(list.GetEntries().size(), 3u);  // the short mask and the missing code are skipped
    // The display name comes from the subkey name; "Our JCOP41" is the first entry kept.
    EXPECT_EQ(list.GetEntries()[0].displayName, "Our JCOP41");

    wxString name;
    wxString code;
    // The Precise mask has seven non-zero bytes, so it outscores "Our JCOP41" (four) and the
    // built-in JCOP41 rows.
    ASSERT_TRUE(list.FindCardModel(CByteBuffer::FromHex(CByteBuffer("19C10400000D0000")), name, code));
    EXPECT_EQ(name, "Precise JCOP41");
    EXPECT_EQ(code, "PRECISE41");
    // A registry entry with the same mask as a built-in row wins the tie.
    ASSERT_TRUE(list.FindCardModel(CByteBuffer::FromHex(CByteBuffer("19C10400000D0100")), name, code));
    // Byte 6 is 01, which the Precise mask rejects, so "Our JCOP41" is left with a score of 4,
    // equal to the built-in row.
    EXPECT_EQ(name, "Our JCOP41");
    // An all-zero mask is never chosen.
    EXPECT_FALSE(list.FindCardModel(CByteBuffer::FromHex(CByteBuffer("0102030405060708")), name, code));
}

}  // namespace
