/*
 * Checks CIniDocument on small texts. Groups and keys are found whatever their case, and values
 * are trimmed. Set and Remove change only the lines they touch, add a missing key at the end of
 * its group and a missing group at the end of the file. The line ending style is kept, and so is a
 * missing last line end.
 */
#include <gtest/gtest.h>

#include "integration/browser/IniDocument.h"

namespace {

TEST(IniDocument, ReadsGroupsAndKeysWithoutRegardToCase)
{
    CIniDocument ini;
    // The blanks around the value are dropped but the one inside is kept. Groups() returns the
    // names in the case the file wrote them.
    ini.Parse("; comment\r\n[Entrust Settings]\r\n  CryptokiLibraryNT = C:\\a b.dll \r\n[FIPS Mode]\r\nFIPSMode=1\r\n");
    EXPECT_EQ(ini.Groups(), (std::vector<std::string>{"Entrust Settings", "FIPS Mode"}));
    std::string value;
    ASSERT_TRUE(ini.Get("entrust settings", "cryptokilibrarynt", value));
    EXPECT_EQ(value, "C:\\a b.dll");
    EXPECT_FALSE(ini.Get("FIPS Mode", "CryptokiLibraryNT", value));
}

TEST(IniDocument, ChangesKeepEveryOtherLineAsItWas)
{
    const std::string original = "; keep me\n[A]\nx=1\n\n; closing comment\n[B]\ny = 2\n";
    CIniDocument ini;
    ini.Parse(original);
    ini.Set("A", "z", "3");
    ini.Set("b", "Y", "4");
    ini.Set("C", "w", "5");
    // z goes after the last key of A, before the blank line and comment that follow. Setting Y on
    // b replaces "y = 2" with "y=4", keeping the key's case from the file. The new group C goes at
    // the end.
    EXPECT_EQ(ini.Text(), "; keep me\n[A]\nx=1\nz=3\n\n; closing comment\n[B]\ny=4\n[C]\nw=5\n");
    EXPECT_TRUE(ini.Remove("a", "X"));
    EXPECT_FALSE(ini.Remove("A", "x"));
    EXPECT_EQ(ini.Text(), "; keep me\n[A]\nz=3\n\n; closing comment\n[B]\ny=4\n[C]\nw=5\n");
}

TEST(IniDocument, CrLfFileStaysCrLfAndAMissingLastLineEndStaysMissing)
{
    CIniDocument ini;
    ini.Parse("[A]\r\nx=1");
    ini.Set("A", "x", "2");
    EXPECT_EQ(ini.Text(), "[A]\r\nx=2");
}

}  // namespace
