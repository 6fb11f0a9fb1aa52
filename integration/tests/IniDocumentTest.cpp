/*
 * Tests a parsed INI document and the loader that fills it. Each test parses text into a fresh
 * CIniDocument, calls Get, Set or Remove, and compares Text() byte for byte with what is expected,
 * so any byte an edit was not meant to touch shows up as a failure. The loader tests build
 * irregular, missing and oversized files at one path and check that LoadIniFile names each refusal
 * and leaves the document empty. The last test measures heap use to check that the index stays
 * within a small multiple of the text it parses.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

#include "integration/IniDocument.h"
#include "integration/IniFile.h"
#include "testing/IrregularFiles.h"
#include "testing/TempRoots.h"

namespace {

TEST(IniDocument, ReadsGroupsAndKeysWithoutRegardToCase)
{
    CIniDocument ini;
    // The spaces around the key and around the value are trimmed, but the space inside "C:\a
    // b.dll" stays.
    ini.Parse("; comment\r\n[Entrust Settings]\r\n  CryptokiLibraryNT = C:\\a b.dll \r\n[FIPS Mode]\r\nFIPSMode=1\r\n");
    EXPECT_EQ(ini.Groups(), (std::vector<std::string>{"Entrust Settings", "FIPS Mode"}));
    std::string value;
    ASSERT_TRUE(ini.Get("entrust settings", "cryptokilibrarynt", value));
    EXPECT_EQ(value, "C:\\a b.dll");
    // A key is found only in its own group, and "FIPS Mode" has no such key.
    EXPECT_FALSE(ini.Get("FIPS Mode", "CryptokiLibraryNT", value));
}

TEST(IniDocument, ChangesKeepEveryOtherLineAsItWas)
{
    const std::string original = "; keep me\n[A]\nx=1\n\n; closing comment\n[B]\ny = 2\n";
    CIniDocument ini;
    ini.Parse(original);
    // A new key in an existing group goes straight after that group's last key, before the blank
    // line and the comment that follow it.
    ini.Set("A", "z", "3");
    // A key that exists is rewritten where it stands, with no spaces around '=', so "y = 2"
    // becomes "y=4".
    ini.Set("b", "Y", "4");
    // A group that does not exist is added at the end of the text.
    ini.Set("C", "w", "5");
    EXPECT_EQ(ini.Text(), "; keep me\n[A]\nx=1\nz=3\n\n; closing comment\n[B]\ny=4\n[C]\nw=5\n");
    EXPECT_TRUE(ini.Remove("a", "X"));
    // The first Remove already took x, so a second Remove finds nothing and returns false.
    EXPECT_FALSE(ini.Remove("A", "x"));
    EXPECT_EQ(ini.Text(), "; keep me\n[A]\nz=3\n\n; closing comment\n[B]\ny=4\n[C]\nw=5\n");
}

TEST(IniDocument, CrLfFileStaysCrLfAndAMissingLastLineEndStaysMissing)
{
    CIniDocument ini;
    ini.Parse("[A]\r\nx=1");
    // The x line has no line end, so the line that replaces it gets none either.
    ini.Set("A", "x", "2");
    EXPECT_EQ(ini.Text(), "[A]\r\nx=2");
}

TEST(IniDocument, ByteOrderMarkIsSkippedAndKept)
{
    CIniDocument ini;
    // The byte-order mark comes before the first group and must not become part of the group's
    // name.
    ini.Parse("\xEF\xBB\xBF[Entrust Settings]\r\nUser=me\r\n");
    EXPECT_EQ(ini.Groups(), (std::vector<std::string>{"Entrust Settings"}));
    std::string value;
    ASSERT_TRUE(ini.Get("Entrust Settings", "User", value));
    EXPECT_EQ(value, "me");
    ini.Set("Entrust Settings", "CryptokiLibraryNT", "x");
    // The added line takes CRLF, the file's first line end.
    EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF[Entrust Settings]\r\nUser=me\r\nCryptokiLibraryNT=x\r\n");
}

TEST(IniDocument, LookupsFollowEveryChangeAndTheFirstOfRepeatedNamesWins)
{
    CIniDocument ini;
    // "[a]" repeats "[A]" when case is ignored. x is read from the first of the two, and y, which
    // only the later one holds, is still found.
    ini.Parse("[A]\nx=1\n[B]\nx=2\n[a]\nx=3\ny=4\n");
    std::string value;
    ASSERT_TRUE(ini.Get("A", "X", value));
    EXPECT_EQ(value, "1");
    ASSERT_TRUE(ini.Get("a", "y", value));
    EXPECT_EQ(value, "4");
    ini.Set("B", "z", "5");
    // The expected text below shows that both x=1 and x=3 are gone, so nothing named x is left
    // under either spelling of the group.
    ASSERT_TRUE(ini.Remove("A", "x"));
    EXPECT_FALSE(ini.Get("A", "x", value));
    ASSERT_TRUE(ini.Get("B", "x", value));
    EXPECT_EQ(value, "2");
    ASSERT_TRUE(ini.Get("b", "Z", value));
    EXPECT_EQ(value, "5");
    // The key goes into the first "[A]", which now has no keys, so it lands right after that
    // group's header.
    ini.Set("A", "x", "6");
    EXPECT_EQ(ini.Text(), "[A]\nx=6\n[B]\nx=2\nz=5\n[a]\ny=4\n");
}

// A file written by other programs keeps every byte a change does not concern: line ends of
// every kind, bytes that are not UTF-8, a NUL, blank lines and comments, a last line without
// its end. A lone carriage return ends a line as the others do: a key removed takes only its
// own line.
TEST(IniDocument, ChangeKeepsEveryOtherByte)
{
    const std::string before = std::string("\xEF\xBB\xBF; Entrust \xE9t\xE9\r\n\n[Entrust Settings]\n"
                                           "User=caf\xE9\r\nCryptokiLibraryNT=old\r\nNote=a\rb\n  \t\n[Other]\r\n"
                                           "x=") + std::string("\0\xFF", 2) + "\n;end";
    CIniDocument ini;
    ini.Parse(before);
    std::string value;
    ASSERT_TRUE(ini.Get("Entrust Settings", "User", value));
    EXPECT_EQ(value, "caf\xE9");
    ini.Set("Entrust Settings", "CryptokiLibraryNT", "new");
    std::string after = before;
    after.replace(after.find("old"), 3, "new");
    EXPECT_EQ(ini.Text(), after);
    ASSERT_TRUE(ini.Remove("entrust settings", "note"));
    // "Note=a\r" is 7 bytes. The lone CR ends that line, so "b\n" stays behind as a line of its
    // own.
    after.erase(after.find("Note="), 7);
    EXPECT_EQ(ini.Text(), after);
}

// LF, CRLF and a lone CR each end a line, in one file too; each line keeps its own end, and a
// line added takes the file's first end.
TEST(IniDocument, EveryLineEndEndsALineAndEachLineKeepsItsOwn)
{
    const struct {
        const char* name;
        std::string before;
        std::function<void(CIniDocument&)> change;
        std::string after;
    } cases[] = {
        {"lone CR: a key replaced where it stands, one added behind its group's last key",
         "; Entrust\r[Entrust Settings]\rCryptokiLibraryNT=old\rUser=me\r\r[FIPS Mode]\rFIPSMode=1\r",
         [](CIniDocument& ini) {
             ini.Set("Entrust Settings", "CryptokiLibraryNT", "new");
             ini.Set("Entrust Settings", "CryptokiLibrary95", "new");
             ini.Set("FIPS Mode", "FIPSMode", "0");
         },
         "; Entrust\r[Entrust Settings]\rCryptokiLibraryNT=new\rUser=me\rCryptokiLibrary95=new\r\r[FIPS Mode]\rFIPSMode=0\r"},
        {"mixed: the comment behind a CR stays",
         "[Entrust Settings]\r\nCryptokiLibraryNT=C:\\other.dll\r; comment k\xC3\xA9pt\r\nUser=me\n",
         [](CIniDocument& ini) { ini.Set("Entrust Settings", "CryptokiLibraryNT", "new"); },
         "[Entrust Settings]\r\nCryptokiLibraryNT=new\r; comment k\xC3\xA9pt\r\nUser=me\n"},
        {"mixed: a removed line takes only its own end", "[A]\rx=1\r\ny=2\rz=3\n",
         [](CIniDocument& ini) { ini.Remove("A", "y"); }, "[A]\rx=1\r\nz=3\n"},
        {"a line added with a lone CR before a blank LF line does not join it", "[A]\rx=1\n\n[B]\r",
         [](CIniDocument& ini) { ini.Set("A", "y", "2"); }, "[A]\rx=1\ny=2\r\n\n[B]\r"},
        {"a last line without its end, after lone CRs", "[A]\rx=1",
         [](CIniDocument& ini) { ini.Set("B", "y", "2"); }, "[A]\rx=1\r[B]\ry=2\r"},
    };
    // SCOPED_TRACE names the case in any failure, since all the cases share one loop.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CIniDocument ini;
        ini.Parse(test.before);
        test.change(ini);
        EXPECT_EQ(ini.Text(), test.after);
    }
    CIniDocument ini;
    // This mixes lone CR, CRLF and a last line without an end. " 1 " is trimmed to "1", and z is
    // still read from the unended last line.
    ini.Parse("[A]\rx= 1 \r[B]\r\ny=2\rz=3");
    std::string value;
    EXPECT_EQ(ini.Groups(), (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(ini.Get("A", "x", value));
    EXPECT_EQ(value, "1");
    ASSERT_TRUE(ini.Get("B", "z", value));
    EXPECT_EQ(value, "3");
}

TEST(IniFile, OnlyRegularFilesOfASaneSizeAreRead)
{
    const std::string home = std::getenv("HOME");
    const std::string path = home + "/file.ini";
    struct Case {
        testing_support::IrregularFile file;
        IniFileStatus status;
    };
    std::vector<Case> cases;
    // Every kind of irregular file at the path is expected to be refused as not regular.
    for (testing_support::IrregularFile& file : testing_support::IrregularFiles(path))
        cases.push_back({std::move(file), IniFileStatus::NotRegular});
    // remove_all has already cleared the path, so making this case only has to report success.
    cases.push_back({{"missing", [] { return true; }}, IniFileStatus::Missing});
    cases.push_back({{"larger than the limit",
                      [&] {
                          // truncate grows the file to one byte past kMaxIniFileBytes, the
                          // smallest size that is refused as too large.
                          return testing_support::WriteTextFile(path, "[A]\nx=1\n")
                              && truncate(path.c_str(), static_cast<off_t>(kMaxIniFileBytes) + 1) == 0;
                      }},
                     IniFileStatus::TooLarge});
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file.name);
        std::filesystem::remove_all(path);
        ASSERT_TRUE(test.file.make());
        CIniDocument ini;
        // The document already holds "[Old]", so an empty group list afterwards shows that a
        // refused load cleared it.
        ini.Parse("[Old]\n");
        EXPECT_EQ(LoadIniFile(path, ini).status, test.status);
        EXPECT_TRUE(ini.Groups().empty());
    }
    std::filesystem::remove_all(path);
    testing_support::WriteTextFile(path, "[A]\nx=1\n");
    CIniDocument ini;
    EXPECT_EQ(LoadIniFile(path, ini).status, IniFileStatus::Read);
    EXPECT_EQ(ini.Groups(), (std::vector<std::string>{"A"}));
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer keeps a heap of its own, which the C library's count does not see.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

size_t HeapInUse()
{
    return __sanitizer_get_current_allocated_bytes();
}
#else
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // uordblks counts the bytes in use in the heap arenas, and hblkhd counts the bytes in
    // separately mapped blocks, where large allocations go.
    return info.uordblks + info.hblkhd;
}
#endif

// The heap a document takes beyond its own copy of the text.
size_t IndexBytes(const std::string& text)
{
    const size_t before = HeapInUse();
    CIniDocument ini;
    ini.Parse(text);
    // The document's own copy of the text is subtracted, which leaves only what its index takes.
    return HeapInUse() - before - text.size();
}

// A file at the size limit of short key lines or of groups: the document stays a small
// multiple of the file, however many lines it indexes.
TEST(IniDocument, IndexStaysASmallMultipleOfTheFile)
{
    // The first shape gives many short keys outside any group. The second gives many groups with
    // no keys.
    for (const char* shape : {"k%zu=1\n", "[g%zu]\n"}) {
        SCOPED_TRACE(shape);
        std::string text;
        char line[32];
        // The loop stops while another line of at most 32 bytes would still fit, so the text stays
        // under kMaxIniFileBytes. The first line, for example, is "k0=1\n", which is 5 bytes.
        for (size_t i = 0; text.size() + sizeof(line) < kMaxIniFileBytes; ++i)
            text.append(line, static_cast<size_t>(std::snprintf(line, sizeof(line), shape, i)));
        // For a text just under the limit, the index must take less than four times the text's
        // size.
        EXPECT_LT(IndexBytes(text), 4 * text.size());
    }
}

}  // namespace
