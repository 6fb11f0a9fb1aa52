/*
 * Tests CFileWrapper's opening, writing, line reading, seeking and sizing on files under the HOME
 * folder. LinesOf writes the given bytes, opens the file for reading and collects every line
 * ReadLine gives, so the line cases can be written as byte strings. The tests cover modes that are
 * not accepted and missing files, a non-ASCII wide path that must not reach the file named by its
 * low bytes, UTF-8 output counted in bytes, and line ends that are dropped while a lone CR is
 * kept. They also cover invalid bytes replaced by U+FFFD, long lines split into pieces of at most
 * 1023 bytes without splitting a character, seek origins, a size query that keeps the position,
 * and a binary round trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "core/FileWrapper.h"
#include "testing/TempRoots.h"

namespace {

using testing_support::ReadTextFile;
using testing_support::WriteTextFile;

class FileWrapperTest : public testing::Test {
protected:
    // Every test file lives directly in the HOME folder.
    std::string PathOf(const std::string& name) const { return std::string(std::getenv("HOME")) + "/" + name; }

    // Every line ReadLine gives for a file of these bytes.
    std::vector<wxString> LinesOf(const std::string& bytes)
    {
        const std::string path = PathOf("lines.txt");
        EXPECT_TRUE(WriteTextFile(path, bytes));
        CFileWrapper file(path.c_str(), CFileWrapper::MODE_READ);
        EXPECT_TRUE(file.IsOpen());
        std::vector<wxString> lines;
        wxString line;
        // ReadLine returns false at the end of the file, and the last call must leave the line
        // empty.
        while (file.ReadLine(line))
            lines.push_back(line);
        EXPECT_TRUE(line.empty()) << "the end of the file gives an empty text";
        return lines;
    }
};

}  // namespace

TEST_F(FileWrapperTest, OpensOnlyWhatItShould)
{
    CFileWrapper missing(PathOf("missing.cer").c_str(), CFileWrapper::MODE_READ);
    EXPECT_FALSE(missing.IsOpen());
    // On a file that never opened, Read gives 0 and Close gives EOF.
    EXPECT_EQ(missing.Read(nullptr, 0), 0u);
    EXPECT_EQ(missing.Close(), EOF);

    // None of these modes opens the file, and none of them creates it.
    for (const int mode : {-1, 2, 3}) {
        CFileWrapper other(PathOf("other-mode").c_str(), mode);
        EXPECT_FALSE(other.IsOpen()) << mode;
        EXPECT_NE(access(PathOf("other-mode").c_str(), F_OK), 0) << "no file is made";
    }
}

TEST_F(FileWrapperTest, WidePathOpensThatFileAndNoOther)
{
    const wxString wide = wxString::FromUTF8(PathOf("ключ.pem").c_str());
    // What the low bytes of the characters spell: a different file, which must stay untouched.
    ASSERT_TRUE(WriteTextFile(PathOf(":;NG.pem"), "other"));
    // Reading fails because the wide-named file does not exist yet, even though the file named by
    // the low bytes does.
    CFileWrapper reader(wide, CFileWrapper::MODE_READ);
    EXPECT_FALSE(reader.IsOpen());

    CFileWrapper writer(wide, CFileWrapper::MODE_WRITE);
    ASSERT_TRUE(writer.IsOpen());
    // The return value counts bytes: c, a and f plus two bytes for é make 5.
    EXPECT_EQ(writer.WriteString(wxString::FromUTF8("caf\xC3\xA9")), 5u);
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_EQ(ReadTextFile(PathOf("ключ.pem")), "caf\xC3\xA9");
    EXPECT_EQ(ReadTextFile(PathOf(":;NG.pem")), "other");

    EXPECT_TRUE(CFileWrapper::Remove(wide));
    // Remove succeeds once, then fails when the file is gone.
    EXPECT_FALSE(CFileWrapper::Remove(wide));
}

TEST_F(FileWrapperTest, WriteStringWritesUtf8)
{
    const std::string path = PathOf("text.txt");
    {
        CFileWrapper file(path.c_str(), CFileWrapper::MODE_WRITE);
        // U+00E9 is written as 2 UTF-8 bytes; next come a 4-byte character and CR LF (6 bytes),
        // then an empty string (0 bytes).
        EXPECT_EQ(file.WriteString(wxString(wxUniChar(0xE9))), 2u);
        EXPECT_EQ(file.WriteString(wxString::FromUTF8("\xF0\x9F\x94\x91\r\n")), 6u);
        EXPECT_EQ(file.WriteString(wxString()), 0u);
    }
    EXPECT_EQ(ReadTextFile(path), "\xC3\xA9\xF0\x9F\x94\x91\r\n") << "the holder's end closes and flushes";
}

TEST_F(FileWrapperTest, ReadLineDropsLineEnds)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // CRLF and LF are both dropped, a lone CR stays inside the line, and a last line with no end
    // is still returned. Each invalid byte becomes one U+FFFD, so the three bytes of an encoded
    // surrogate give three of them.
    const Case cases[] = {
        {"abc\r\n", {"abc"}},
        {"abc\n", {"abc"}},
        {"abc", {"abc"}},
        {"abc\ndef", {"abc", "def"}},
        {"\n\r\nx\n", {"", "", "x"}},
        {"a\rb\r\n", {"a\rb"}},
        {"", {}},
        {"caf\xC3\xA9\n", {"caf\xC3\xA9"}},
        {"a\xFF" "b\xC3\n", {"a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}},
        {"\xED\xA0\x80z\n", {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"}},
    };
    for (const Case& c : cases) {
        const std::vector<wxString> lines = LinesOf(c.bytes);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.bytes;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], wxString::FromUTF8(c.lines[i].c_str())) << c.bytes;
    }
}

TEST_F(FileWrapperTest, LongLinesComeInPiecesWithCharactersWhole)
{
    // 1500 x's come back as pieces of 1023 and 477, then "end".
    const std::vector<wxString> plain = LinesOf(std::string(1500, 'x') + "\nend\n");
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].length(), 1023u);
    EXPECT_EQ(plain[1].length(), 477u);
    EXPECT_EQ(plain[2], "end");

    // A character of 2, 3 or 4 bytes that would straddle the 1023rd byte starts the next piece.
    for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x94\x91"}) {
        const wxString decoded = wxString::FromUTF8(character.c_str());
        // With 1022 bytes before it, a multi-byte character would cross byte 1023, so the first
        // piece stops at 1022 and the character opens the second piece.
        const std::vector<wxString> pieces = LinesOf(std::string(1022, 'a') + character + "b\n");
        ASSERT_EQ(pieces.size(), 2u) << character.size();
        EXPECT_EQ(pieces[0], wxString(1022, 'a'));
        EXPECT_EQ(pieces[1], decoded + "b");
    }
}

TEST_F(FileWrapperTest, SeekAndSize)
{
    const std::string path = PathOf("data.bin");
    ASSERT_TRUE(WriteTextFile(path, "0123456789"));
    CFileWrapper file(path.c_str(), CFileWrapper::MODE_READ);
    ASSERT_TRUE(file.IsOpen());

    struct Case {
        int32_t offset;
        int origin;
        bool moved;
        char next;  // read after the seek, from position 3 when it did not move
    };
    // Each seek starts from position 3: origin 0 counts from the start (4 gives '4'), 1 from the
    // current position (3+2 gives '5') and 2 from the end (10-1 gives '9'). Origin 3 and a
    // negative offset from the start fail, and the position stays at 3.
    const Case cases[] = {
        {4, 0, true, '4'},
        {2, 1, true, '5'},
        {-1, 2, true, '9'},
        {0, 3, false, '3'},
        {-1, 0, false, '3'},
    };
    for (const Case& c : cases) {
        // The position is reset before every case, so no case depends on the one before it.
        ASSERT_TRUE(file.Seek(3, 0));
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.moved) << c.offset << "/" << c.origin;
        char byte = 0;
        ASSERT_EQ(file.Read(&byte, 1), 1u);
        EXPECT_EQ(byte, c.next) << c.offset << "/" << c.origin;
    }

    ASSERT_TRUE(file.Seek(5, 0));
    EXPECT_EQ(file.GetSize(), 10u);
    char byte = 0;
    ASSERT_EQ(file.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, '5') << "GetSize keeps the position";
}

TEST_F(FileWrapperTest, BytesRoundTrip)
{
    const std::string path = PathOf("object.der");
    // NUL, 0xFF, LF and CR are included to show that bytes are written and read back without text
    // translation.
    const unsigned char bytes[] = {0x30, 0x00, 0xFF, 0x0A, 0x0D};
    CFileWrapper writer(path.c_str(), CFileWrapper::MODE_WRITE);
    EXPECT_EQ(writer.Write(bytes, sizeof(bytes)), sizeof(bytes));
    EXPECT_EQ(writer.Close(), 0);

    CFileWrapper reader(wxString(path), CFileWrapper::MODE_READ);
    unsigned char back[8] = {};
    EXPECT_EQ(reader.GetSize(), sizeof(bytes));
    // The buffer is larger than the file, so Read returns only the 5 bytes that are there.
    EXPECT_EQ(reader.Read(back, sizeof(back)), sizeof(bytes));
    EXPECT_EQ(std::vector<unsigned char>(back, back + sizeof(bytes)),
        std::vector<unsigned char>(bytes, bytes + sizeof(bytes)));
}
