/*
 * Checks the icon loader against the full list of the program's icon names and sizes, its
 * case-insensitive matching, its invalid result for unknown or empty names, and scaling.
 */
#include "resources/IconResources.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

class IconResourcesTest : public GuiTest {};

TEST_F(IconResourcesTest, EveryIconOfTheProgramLoads)
{
    // Each name is paired with the square pixel size its PNG must decode to; the ASSERT ends the
    // test at the first icon that fails to load, before its size is compared.
    const std::pair<const char*, int> icons[] = {
        {"MAIN", 32},     {"CERT", 16},     {"EXPCERT", 16},  {"WARNCERT", 16}, {"WEXPCERT", 16}, {"PRIVKEY", 16},
        {"PUBKEY", 16},   {"SECRKEY", 16},  {"DATA", 16},     {"SCARD", 16},    {"SCARDEXP", 16}, {"SCARDTSP", 16},
        {"SCRDWEXP", 16}, {"EMPTYRDR", 16}, {"FULLRDR", 16},  {"LOCKED", 16},   {"COMPUTER", 16}, {"CHECK", 16},
        {"CROSS", 16},    {"WARNING", 16},  {"RED", 16},      {"GREEN", 16},    {"YELLOW", 16},   {"TLRED", 32},
        {"TLGREEN", 32},  {"TLYELLOW", 32}, {"TLOFF", 32},
    };
    for (const auto& [name, size] : icons) {
        const wxBitmap icon = LoadIconResource(name);
        ASSERT_TRUE(icon.IsOk()) << name;
        EXPECT_EQ(icon.GetSize(), wxSize(size, size)) << name;
    }
}

TEST_F(IconResourcesTest, NamesIgnoreCaseAndUnknownNamesGiveNothing)
{
    EXPECT_TRUE(SamePixels(LoadIconResource("TLred"), LoadIconResource("TLRED")));
    // Two different icons must differ in their pixels, so a lookup that returned one icon for
    // every name would fail here.
    EXPECT_FALSE(SamePixels(LoadIconResource("check"), LoadIconResource("cross")));
    EXPECT_FALSE(LoadIconResource("NOSUCHICON").IsOk());
    EXPECT_FALSE(LoadIconResource("").IsOk());
}

TEST_F(IconResourcesTest, ScaledToTheAskedSize)
{
    EXPECT_EQ(LoadIconResource("TLoff", wxSize(16, 16)).GetSize(), wxSize(16, 16));
    EXPECT_FALSE(LoadIconResource("NOSUCHICON", wxSize(16, 16)).IsOk());
}

}  // namespace
