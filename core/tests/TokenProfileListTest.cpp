/*
 * Tests how token profiles are found, merged and read, and how the active profile name is kept in
 * the registry. The text helpers split code lists, match a model code against them and narrow wide
 * strings. CTokenProfileList builds on them: it starts from a built-in default chosen from
 * MemoryProfileTable and adds registry profiles whose ModelID lists hold the code. The
 * RegistryProfiles tests seed registry text before building a list, because the list reads the
 * registry when it is constructed. The last test loads the demo machine hive and checks that its
 * Strict profile leads to a working CPinPolicy.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/PinPolicy.h"
#include "core/MemoryProfileTable.h"
#include "core/TokenProfileList.h"
#include "core/TokenProfileText.h"
#include "core/tests/RegistrySeed.h"
#include "testing/TempRoots.h"

namespace {

// Opening of a .reg section header for the Profiles key; tests append a backslash, a subkey name
// and ']' to seed one profile, or just ']' to seed the Profiles key itself.
const std::string PROFILES = "[" + PRODUCT_KEY_32 + "\\Profiles";

class RegistryProfiles : public registry_test::RegistryTest {};

TEST(ProfileText, SplitsWithoutEmptyTokensOrTrimming)
{
    // Empty tokens between or after commas vanish, but the space before JC33 stays in its token.
    EXPECT_EQ(SplitList("JC40,,JC30, JC33,", ","), (std::vector<wxString>{"JC40", "JC30", " JC33"}));
    EXPECT_TRUE(SplitList("", ",").empty());
    // Every character of the separator string is a separator, so ";," splits on either one.
    EXPECT_EQ(SplitList("a;b,c", ";,"), (std::vector<wxString>{"a", "b", "c"}));
}

TEST(ProfileText, MatchesCodesExactlyAndPartly)
{
    // Matching is exact per token but ignores case, so jc32 finds JC32 while JC3 finds nothing.
    EXPECT_TRUE(ListContainsCode("JCSMALL,JC32,JC12", "jc32"));
    EXPECT_FALSE(ListContainsCode("JCSMALL,JC32,JC12", "JC3"));
    // Tokens are not trimmed, so " JC32" does not equal JC32.
    EXPECT_FALSE(ListContainsCode("JCSMALL, JC32", "JC32"));
    // A partial match is a list entry that begins the code, such as JC40 in JC40STD; a code
    // shorter than the entry, or an empty code, matches nothing.
    EXPECT_TRUE(ListMatchesCodePartly("JCMEDIUM,JC40", "JC40STD"));
    EXPECT_FALSE(ListMatchesCodePartly("JCMEDIUM,JC40", "JC4"));
    EXPECT_FALSE(ListMatchesCodePartly("JCMEDIUM,JC40", ""));
}

TEST(ProfileText, NarrowsToTheLowByte)
{
    // Each character keeps only the low byte of its code point, so each multi-byte UTF-8 character
    // becomes a single byte.
    EXPECT_EQ(ToNarrowString(wxString::FromUTF8("a\xC3\xA9\xE2\x82\xAC")), std::string("a\xE9\xAC"));
}

// One built-in lookup: a model code and the MemoryProfileTable row whose ModelID its default
// profile must carry.
struct BuiltInCase {
    const char* code;
    size_t row;
};

class BuiltInDefault : public testing::TestWithParam<BuiltInCase> {};

TEST_P(BuiltInDefault, IsChosenByExactThenPartialMatch)
{
    // With no registry profiles seeded, the list holds only the built-in default, named Default
    // profile.
    const CTokenProfileList list(GetParam().code);
    ASSERT_EQ(list.GetCount(), 1u);
    CTokenProfile profile;
    ASSERT_TRUE(list.GetProfile(0, profile));
    EXPECT_EQ(profile.ModelID, MemoryProfileTable()[GetParam().row].ModelID) << GetParam().code;
    EXPECT_EQ(profile.Name, "Default profile");
}

// jc32 shows that exact matching ignores case, and JC40STD that a partial match is used when no
// exact one exists; JC14 and the empty code expect row 0.
INSTANTIATE_TEST_SUITE_P(Cases, BuiltInDefault,
                         testing::Values(BuiltInCase{"SPK24FIPS", 3}, BuiltInCase{"SPK23RAW", 0},
                                         BuiltInCase{"JC40STD", 7}, BuiltInCase{"JC10BIO", 8},
                                         BuiltInCase{"JC14", 0}, BuiltInCase{"jc32", 6}, BuiltInCase{"", 0}));

TEST(BuiltInProfiles, CarryTheTableValues)
{
    const std::vector<CTokenProfile>& table = MemoryProfileTable();
    // Fixed values at chosen rows and columns, so a reordered or shifted table fails here.
    ASSERT_EQ(table.size(), 9u);
    EXPECT_EQ(table[1].Size, 18283);
    EXPECT_EQ(table[4].FingerPrintSize, 2201);
    EXPECT_EQ(table[4].FingerPrintAlgorithm, 130);
    EXPECT_EQ(table[6].PrivateSpace, 1);
    EXPECT_EQ(table[8].JavaAppletType, 1);
    EXPECT_EQ(table[8].AODF, 255);
    EXPECT_EQ(table[7].NumPins, 2);
}

TEST(ProfileList, IndexOutOfRangeIsRefused)
{
    const CTokenProfileList list("JC14");
    wxString name = "kept";
    // GetCount itself is the first invalid index; a refused lookup leaves the caller's name
    // untouched.
    EXPECT_FALSE(list.GetProfileName(static_cast<uint32_t>(list.GetCount()), name));
    EXPECT_EQ(name, "kept");
    CTokenProfile profile;
    EXPECT_FALSE(list.GetProfile(static_cast<uint32_t>(list.GetCount()), profile));
    // The lone built-in default carries no PinPolicy, so no profile offers one.
    EXPECT_FALSE(list.HasPinPolicyProfile());
}

TEST_F(RegistryProfiles, JoinSortedAndDistinct)
{
    // Keys 1 to 4 list JC41 exactly; key 5's JC41X is a different code and key 6 has no ModelID,
    // so neither of them joins the list.
    Seed(RegistryFile(PROFILES + "\\1]\n\"ModelID\"=\"JC14,JC41\"\n\"Name\"=\"DEFAULT Profile\"\n\"Size\"=dword:00001000\n" +
                        PROFILES + "\\2]\n\"ModelID\"=\"JC41\"\n\"Name\"=\"beta\"\n\"PinPolicy\"=\"Strict\"\n" +
                        PROFILES + "\\3]\n\"ModelID\"=\"JC41\"\n\"Name\"=\"Alpha\"\n" +
                        PROFILES + "\\4]\n\"ModelID\"=\"JC41\"\n\"Name\"=\"ALPHA\"\n\"Size\"=dword:00000001\n" +
                        PROFILES + "\\5]\n\"ModelID\"=\"JC41X\"\n\"Name\"=\"Gamma\"\n" +
                        PROFILES + "\\6]\n\"Name\"=\"No codes\"\n"));
    const CTokenProfileList list("JC41");
    // Four matching keys give three entries: ALPHA repeats Alpha apart from case, and DEFAULT
    // Profile takes the place of the built-in default.
    ASSERT_EQ(list.GetCount(), 3u);
    // The sort ignores case, which puts beta after DEFAULT Profile.
    const char* const expected[] = {"Alpha", "DEFAULT Profile", "beta"};
    for (uint32_t i = 0; i < 3; ++i) {
        wxString name;
        ASSERT_TRUE(list.GetProfileName(i, name));
        EXPECT_EQ(name, expected[i]);
    }
    // The default profile is the registry one, with its Size of 0x1000.
    EXPECT_EQ(list.GetDefaultProfile().Size, 0x1000);
    CTokenProfile alpha;
    ASSERT_TRUE(list.GetProfile(0, alpha));
    EXPECT_NE(alpha.Size, 1);  // the first of two names that differ only in case stays
    // True because beta has a PinPolicy value.
    EXPECT_TRUE(list.HasPinPolicyProfile());
}

TEST_F(RegistryProfiles, MissingNumbersTakeTheBuiltInDefaultOfTheModel)
{
    // Only NumPins and TransportPin are given, so every other number must come from JC32's
    // built-in row 6.
    Seed(RegistryFile(PROFILES + "\\p]\n\"ModelID\"=\"JC32\"\n\"Name\"=\"Small\"\n\"NumPins\"=dword:00000003\n"
                                   "\"TransportPin\"=\"12\xE2\x82\xAC\"\n"));
    const CTokenProfileList list("JC32");
    CTokenProfile small;
    // Index 0 holds Default profile, and Small sorts after it.
    ASSERT_TRUE(list.GetProfile(1, small));
    ASSERT_EQ(small.Name, "Small");
    const CTokenProfile& builtIn = MemoryProfileTable()[6];
    EXPECT_EQ(small.NumPins, 3);
    EXPECT_EQ(small.Size, builtIn.Size);
    EXPECT_EQ(small.CDF, builtIn.CDF);
    EXPECT_EQ(small.MaxPinRetries, builtIn.MaxPinRetries);
    // The transport PIN is narrowed the same way as ToNarrowString, keeping the low byte of each
    // character.
    EXPECT_EQ(small.TransportPin, std::string("12\xAC"));
}

TEST_F(RegistryProfiles, ActiveProfileDefaultsReadsAndWrites)
{
    // With no Profiles key seeded, the built-in default name is returned.
    EXPECT_EQ(CTokenProfileList::GetActiveProfileName(), "Default profile");
    EXPECT_FALSE(CTokenProfileList::SetActiveProfileName("Small"));  // no Profiles key to write into
    Seed(RegistryFile(PROFILES + "]\n\"Active profile\"=\"\"\n"));
    // A value that exists but is empty is returned as it is, not replaced by the default name.
    EXPECT_EQ(CTokenProfileList::GetActiveProfileName(), "");
    ASSERT_TRUE(CTokenProfileList::SetActiveProfileName("Small"));
    EXPECT_EQ(CTokenProfileList::GetActiveProfileName(), "Small");
}


// The demo copies its machine hive into place as it is: its profile and policy must be usable.
TEST_F(RegistryProfiles, TheDemoHiveOffersAStrictProfileForTheDemoTokens)
{
    // Three parent steps lead from core/tests to the source root that holds resources.
    const std::filesystem::path source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::string demo = testing_support::ReadTextFile((source / "resources/demo/HKLM.reg").string());
    // The demo file replaces the whole machine hive, so the checks below see only its contents.
    ASSERT_TRUE(testing_support::WriteTextFile(registry_test::MachineHiveFile(), demo));
    // JC44MF yields the default profile and Strict, which sorts to index 1.
    const CTokenProfileList list("JC44MF");
    ASSERT_EQ(list.GetCount(), 2u);
    CTokenProfile strict;
    ASSERT_TRUE(list.GetProfile(1, strict));
    EXPECT_EQ(strict.Name, "Strict");
    EXPECT_EQ(strict.MinPinLen, 6);
    ASSERT_EQ(strict.PinPolicy, "Strict");
    EXPECT_EQ(CTokenProfileList::GetActiveProfileName(), "Default profile");

    CPinPolicy policy;
    // The policy is loaded under the profile's PinPolicy name.
    policy.LoadFromRegistry(wxString(strict.PinPolicy));
    EXPECT_EQ(policy.PoliciesEnabled, 0x0B);
    // Only abc123 passes a check, returning 0x9000 from the class check; each other input fails
    // one rule with its own code.
    EXPECT_EQ(policy.CheckDistance(CByteBuffer("123456")), 0x6441u);
    EXPECT_EQ(policy.CheckClasses(CByteBuffer("abcdef")), 0x6491u);
    EXPECT_EQ(policy.CheckClasses(CByteBuffer("abc123")), 0x9000u);
    EXPECT_EQ(policy.CheckRestriction(CByteBuffer("abc 12")), 0x6403u);
}

}  // namespace
