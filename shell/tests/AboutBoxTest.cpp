#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "shell/AboutArtwork.h"
#include "shell/AboutDialog.h"
#include "shell/BusyDialog.h"
#include "shell/FeatureRegistry.h"
#include "platform/SaveTarget.h"
#include "resources/IconResources.h"
#include "shell/MessageDialog.h"
#include "shell/Trevalo.h"
#include "shell/tests/AppUnderTest.h"
#include "testing/GuiTest.h"
#include "testing/IrregularFiles.h"

using namespace testing_support;

namespace {

// One of the box's texts holds the text, as written or read with its wrapped lines joined.
bool Contains(CMessageDialog& box, const wxString& text)
{
    // Every static text in the box is searched, so the expected words may sit in any of its
    // labels.
    const std::vector<wxStaticText*> labels = FindControls<wxStaticText>(&box);
    return std::any_of(labels.begin(), labels.end(), [&](const wxStaticText* label) {
        // Both forms are tried, since the toolkit may have broken a long message into lines that
        // no longer contain the words as written.
        return label->GetLabelText().Contains(text) || UnwrappedText(*label).Contains(text);
    });
}

std::string Folder()
{
    const std::string folder = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/about";
    // Creating the folder every time lets each test run first, alone or in any order.
    std::filesystem::create_directories(folder);
    return folder;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Truncates first, so a shorter write never leaves the tail of what was there before.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A PNG of the given size in bytes: a real picture, padded after its end chunk.
std::string Png(size_t size)
{
    wxImage image(4, 4);
    // A 4 x 4 picture in one colour keeps the encoded file small, so the padding decides the size.
    image.SetRGB(wxRect(0, 0, 4, 4), 200, 10, 10);
    const std::string path = Folder() + "/picture.png";
    image.SaveFile(path, wxBITMAP_TYPE_PNG);
    std::string bytes = ReadBytes(path);
    // Padding only grows the bytes: asked for fewer than the encoded PNG holds, the PNG comes back
    // unpadded.
    bytes.resize(std::max(size, bytes.size()), '\0');
    return bytes;
}

using BoxExpectation = ExpectDialog<CMessageDialog>;

// The message box with that text, answered with OK.
BoxExpectation Box(const char* text)
{
    return BoxExpectation([text](CMessageDialog& box) {
        EXPECT_TRUE(Contains(box, text)) << text;
        return wxID_OK;
    });
}

// The message box with that text, with no "Working..." box on screen beside it.
BoxExpectation BoxAlone(const char* text)
{
    return BoxExpectation([text](CMessageDialog& box) {
        EXPECT_TRUE(Contains(box, text)) << text;
        // Every top-level window is checked, so a busy box left on screen by the mode fails the
        // test.
        for (wxWindow* window : wxTopLevelWindows) {
            const auto* busy = dynamic_cast<CBusyDialog*>(window);
            EXPECT_FALSE(busy && busy->IsShown()) << text;
        }
        return wxID_OK;
    });
}

class AboutBoxTest : public GuiTest {
protected:
    void SetUp() override
    {
        // As the program does at its start: the pictures below are real PNGs, and the copy
        // takes only a picture that decodes.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        m_program = Folder() + "/program";
        WriteBytes(m_program, std::string(3000, 'P'));
        // The set-user-id bit given here is what CopyCarriesThePictureAndTheTrailer checks is
        // dropped from the copy.
        chmod(m_program.c_str(), 04755);
        m_png = Folder() + "/art.png";
        // 13717 bytes is the picture length the trailer checks in the copy tests expect.
        WriteBytes(m_png, Png(13717));
        m_copy = Folder() + "/copy";
    }

    std::string m_program;
    std::string m_png;
    std::string m_copy;
};

TEST_F(AboutBoxTest, ColourPairs)
{
    struct Case {
        const char* text;
        unsigned char red, green, blue;
    };
    const Case cases[] = {
        {"FF8000", 0xFF, 0x80, 0x00}, {"ff8000", 0xFF, 0x80, 0x00}, {"12", 0x12, 0, 0},  {"", 0, 0, 0},
        {"GG1234", 0, 0x12, 0x34},    {"F", 0x0F, 0, 0},          {"1G2H3", 1, 2, 3}, {"\xc3\xa9" "0000", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at 9 in each component proves the parser writes all three, even for empty or
        // unreadable text.
        unsigned char colour[3] = {9, 9, 9};
        // Worked cases from the table: "F" gives 0x0F, one digit standing alone; "GG1234" gives 0
        // for the unreadable pair and still reads the two after it; "1G2H3" gives 1, 2 and 3.
        ParseArtworkColour(wxString::FromUTF8(c.text), colour);
        EXPECT_EQ(colour[0], c.red) << c.text;
        EXPECT_EQ(colour[1], c.green) << c.text;
        EXPECT_EQ(colour[2], c.blue) << c.text;
    }
}

TEST_F(AboutBoxTest, CopyCarriesThePictureAndTheTrailer)
{
    ASSERT_TRUE(SetAboutArtwork(m_program, m_png, m_copy, "FF8000"));
    const std::string copy = ReadBytes(m_copy);
    const std::string png = ReadBytes(m_png);
    // The copy is the program's bytes, then the picture's, then the 11-byte trailer, with nothing
    // between them.
    ASSERT_EQ(copy.size(), 3000 + png.size() + 11);
    EXPECT_EQ(copy.substr(0, 3000), std::string(3000, 'P'));
    EXPECT_EQ(copy.substr(3000, png.size()), png);
    EXPECT_EQ(copy.substr(copy.size() - 11), std::string("VRH\0\x00\x00\x35\x95\xFF\x80\x00", 11));
    struct stat status {};
    ASSERT_EQ(stat(m_copy.c_str(), &status), 0);
    // The program was made 04755, so this shows the copy keeps the permission bits and loses the
    // set-user-id bit.
    EXPECT_EQ(status.st_mode & 07777, 0755u) << "set-id bits are never copied";

    uint32_t length = 0;
    unsigned char colour[3] = {};
    // A null buffer asks only for the picture's length, which then sizes the buffer for the real
    // read.
    ASSERT_TRUE(ReadAboutArtwork(m_copy, nullptr, length, colour));
    EXPECT_EQ(length, png.size());
    std::vector<unsigned char> small(length - 1);
    uint32_t smallLength = length - 1;
    // One byte too few must fail rather than hand back a cut picture.
    EXPECT_FALSE(ReadAboutArtwork(m_copy, small.data(), smallLength, colour)) << "a short buffer is never left unfilled";
    std::vector<unsigned char> buffer(length);
    ASSERT_TRUE(ReadAboutArtwork(m_copy, buffer.data(), length, colour));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), png);
    EXPECT_EQ(colour[0], 0xFF);
    EXPECT_EQ(colour[1], 0x80);
}

TEST_F(AboutBoxTest, RefusedCopiesLeaveNothingBehind)
{
    ASSERT_TRUE(SetAboutArtwork(m_program, m_png, m_copy, "FFFFFF"));
    const std::string second = Folder() + "/second";
    // A program that already carries a trailer cannot be the source of another copy, and the
    // refused copy leaves no file.
    wxTEST_DIALOG(EXPECT_FALSE(SetAboutArtwork(m_copy, m_png, second, "FFFFFF")),
                  Box("already has customised about box artwork"));
    EXPECT_FALSE(std::filesystem::exists(second));
    const std::string program = ReadBytes(m_program);
    // The copy may not overwrite the program it copies; the program's bytes are checked unchanged
    // afterwards.
    wxTEST_DIALOG(EXPECT_FALSE(SetAboutArtwork(m_program, m_png, m_program, "FFFFFF")),
                  Box("for writing: it is a file being copied"));
    EXPECT_EQ(ReadBytes(m_program), program);
    wxTEST_DIALOG(EXPECT_FALSE(SetAboutArtwork(m_program, m_png, m_png, "FFFFFF")),
                  Box("for writing: it is a file being copied"));
    // A copy the save refuses says why.
    const std::string copy = ReadBytes(m_copy);
    // A second name for the copy makes the save refuse it as hard-linked, and the message carries
    // the platform's own refusal text.
    ASSERT_EQ(link(m_copy.c_str(), (Folder() + "/other name").c_str()), 0);
    const std::string hardLinked =
        std::string("for writing: ") + platform::SaveRefusalText(platform::SaveRefusal::HardLinked);
    wxTEST_DIALOG(EXPECT_FALSE(SetAboutArtwork(m_program, m_png, m_copy, "FFFFFF")), Box(hardLinked.c_str()));
    EXPECT_EQ(ReadBytes(m_copy), copy);
    wxTEST_DIALOG(EXPECT_FALSE(SetAboutArtwork(m_program, Folder() + "/none.png", second, "FFFFFF")),
                  Box("for reading"));
    EXPECT_FALSE(std::filesystem::exists(second));
    // A program that does not exist is refused too, with no box expected.
    EXPECT_FALSE(SetAboutArtwork(Folder() + "/no program", m_png, second, "FFFFFF"));
    // No file whose name holds "second" may remain, which catches a temporary file left beside the
    // missing copy as well.
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        EXPECT_EQ(entry.path().filename().string().find("second"), std::string::npos) << entry.path();
}

TEST_F(AboutBoxTest, HostileTrailersFallBackWithoutLargeAllocations)
{
    const std::string png = ReadBytes(m_png);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"length ffffffff", std::string(100, 'P') + std::string("VRH\0\xff\xff\xff\xff\x01\x02\x03", 11)},
        {"longer than the file", std::string(100, 'P') + std::string("VRH\0\x00\x00\x00\x65\x01\x02\x03", 11)},
        {"under 11 bytes", std::string("VRH\0\x00", 5)},
        {"no magic", std::string(100, 'P') + std::string("VRX\0\x00\x00\x00\x01\x01\x02\x03", 11)},
    };
    for (const Case& c : cases) {
        WriteBytes(m_copy, c.bytes);
        uint32_t length = 0;
        unsigned char colour[3] = {};
        EXPECT_FALSE(ReadAboutArtwork(m_copy, nullptr, length, colour)) << c.name;
    }
    // Exactly fitting: the whole file before the trailer is the picture.
    WriteBytes(m_copy, std::string(50, 'Q') + std::string("VRH\0\x00\x00\x00\x32\x01\x02\x03", 11));
    uint32_t length = 0;
    unsigned char colour[3] = {};
    EXPECT_TRUE(ReadAboutArtwork(m_copy, nullptr, length, colour));
    EXPECT_EQ(length, 50u);
}

// A picture's size comes from its header before anything is decoded: a 20,000 x 20,000 PNG
// (about 1 MB in the file, 1.2 GB decoded) and anything wider or taller than the box can
// use give the built-in artwork.
// The start of a PNG whose header gives that size.
std::string PngHeader(uint32_t width, uint32_t height)
{
    // The PNG signature followed by the header chunk's length and type; no chunk checksum follows,
    // since only the header's fields are read.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>(side >> shift);
    return bytes + std::string("\x08\x02\0\0\0", 5);
}

// A picture that is no file to read whole, or that the about box would refuse, is refused
// before anything is written: the user is told why, and neither the copy nor a temporary file
// is left.
TEST_F(AboutBoxTest, PicturesTheBoxWouldNotShowAreRefusedBeforeAnythingIsWritten)
{
    const std::string path = Folder() + "/hostile.png";
    struct Case {
        IrregularFile file;
        const char* text;
    };
    std::vector<Case> cases;
    // Every kind of irregular file the helper can make at the path must be refused as not a
    // regular file.
    for (const IrregularFile& file : IrregularFiles(path))
        cases.push_back({file, "it is not a regular file"});
    cases.push_back({{"larger than the limit", [path] {
                          WriteBytes(path, PngHeader(400, 300));
                          // One byte past kMaxArtworkBytes is refused on its size, before the file
                          // is read.
                          return truncate(path.c_str(), static_cast<off_t>(kMaxArtworkBytes) + 1) == 0;
                      }},
                     "it is larger than 40 MB"});
    cases.push_back({{"20000 x 20000", [path] {
                          WriteBytes(path, PngHeader(20000, 20000));
                          return true;
                      }},
                     "the about box would not show it"});
    cases.push_back({{"a sane header and no picture", [path] {
                          // A header that passes the size check followed by bytes that do not
                          // decode shows that the picture is decoded, not only its header read.
                          WriteBytes(path, PngHeader(400, 300) + std::string(100, 'x'));
                          return true;
                      }},
                     "the about box would not show it"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.name);
        // Each case starts from an empty path, since the previous case may have left a directory
        // or special file there.
        std::filesystem::remove_all(path);
        ASSERT_TRUE(c.file.make());
        wxTEST_DIALOG(EXPECT_FALSE(SetAboutArtwork(m_program, path, m_copy, "FFFFFF")), Box(c.text));
        for (const auto& entry : std::filesystem::directory_iterator(Folder()))
            EXPECT_EQ(entry.path().filename().string().find("copy"), std::string::npos) << entry.path();
    }
    std::filesystem::remove_all(path);
    // A device that never ends is refused as irregular rather than read until the size limit.
    wxTEST_DIALOG(EXPECT_FALSE(SetAboutArtwork(m_program, "/dev/zero", m_copy, "FFFFFF")),
                  Box("it is not a regular file"));
    EXPECT_FALSE(std::filesystem::exists(m_copy));
}

TEST_F(AboutBoxTest, OversizePicturesAreRefusedFromTheirHeader)
{
    const auto header = PngHeader;
    const auto picture = [](int width, int height) {
        const std::string path = Folder() + "/sized.png";
        EXPECT_TRUE(wxImage(width, height).SaveFile(path, wxBITMAP_TYPE_PNG));
        return ReadBytes(path);
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool sane;
    };
    const Case cases[] = {
        {"a real picture", picture(400, 300), true},
        {"the largest side", header(kMaxArtworkSide, kMaxArtworkSide), true},
        {"20000 x 20000", header(20000, 20000), false},
        {"a real picture one pixel too wide", picture(kMaxArtworkSide + 1, 2), false},
        {"too tall", header(400, kMaxArtworkSide + 1), false},
        {"no width", header(0, 300), false},
        {"cut in the header", header(400, 300).substr(0, 22), false},
        {"not a PNG", "GIF89a" + header(400, 300), false},
        {"another chunk first", header(400, 300).replace(12, 4, "gAMA"), false},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(IsArtworkSizeSane(bytes, c.bytes.size()), c.sane) << c.name;
    }
}

TEST_F(AboutBoxTest, VersionLineMarksEvaluationAndBetaProducts)
{
    struct Case {
        bool known;
        const char* name;
        const char* version;
        const char* line;
    };
    // Worked cases: "evaluation" in the product name or the version, in any case, wins over "beta"
    // in the version; an unknown version gives an empty line whatever the name says.
    const Case cases[] = {
        {true, "Kestrova", "2.0", "2.0.0.0"},
        {true, "Kestrova Evaluation", "2.0 beta", "2.0.0.0 -- EVALUATION"},
        {true, "Kestrova", "2.0 BETA 3", "2.0.0.0 -- BETA"},
        {true, "Kestrova", "evaluation", "2.0.0.0 -- EVALUATION"},
        {false, "Kestrova EVALUATION", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAboutDialog::VersionLine("2.0.0.0", c.known, c.name, c.version), c.line) << c.name << c.version;
}

TEST_F(AboutBoxTest, BoxShowsTheBuiltInArtworkOrTheProgramsOwn)
{
    CAboutDialog builtIn(nullptr, nullptr);
    auto* picture = FindControlByName<wxStaticBitmap>(&builtIn, "staticBitmap");
    ASSERT_TRUE(picture);
    // Without a program of its own, the box shows the built-in artwork at its 400 x 300 size.
    EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(400, 300));
    EXPECT_EQ(builtIn.GetTitle(), "About");
    EXPECT_TRUE(FindControlByLabel<wxButton>(&builtIn, "&Close"));
}

// The rows of the picture that the white text was drawn on, as bands of touching rows, each with
// the columns from its leftmost to its rightmost changed pixel.
std::vector<wxRect> TextBands(const wxImage& plain, const wxImage& drawn)
{
    std::vector<wxRect> bands;
    bool inBand = false;
    for (int y = 0; y < plain.GetHeight(); ++y) {
        int left = plain.GetWidth(), right = -1;
        for (int x = 0; x < plain.GetWidth(); ++x) {
            const bool changed = plain.GetRed(x, y) != drawn.GetRed(x, y) ||
                                 plain.GetGreen(x, y) != drawn.GetGreen(x, y) ||
                                 plain.GetBlue(x, y) != drawn.GetBlue(x, y);
            if (changed) {
                left = std::min(left, x);
                right = x;
            }
        }
        // A row with no changed pixel ends the current band, so text lines with a gap between them
        // become separate bands.
        if (right < 0) {
            inBand = false;
            continue;
        }
        // A band is opened on the first changed row after a gap, and each following row widens it
        // through the union.
        if (!inBand)
            bands.emplace_back(left, y, right - left + 1, 1);
        else
            bands.back().Union(wxRect(left, y, right - left + 1, 1));
        inBand = true;
    }
    return bands;
}

// The built-in artwork keeps its card and its lines away from the white text: everything the
// text's rows cover is dark ground.
TEST_F(AboutBoxTest, BuiltInArtworkLeavesTheTextOnDarkGround)
{
    CAboutDialog builtIn(nullptr, nullptr);
    const wxImage drawn = FindControlByName<wxStaticBitmap>(&builtIn, "staticBitmap")->GetBitmap().ConvertToImage();
    const wxImage plain = LoadIconResource("ABOUT").ConvertToImage();
    ASSERT_EQ(drawn.GetSize(), plain.GetSize());
    const std::vector<wxRect> bands = TextBands(plain, drawn);
    // At least four bands show that several text lines were drawn, so an empty comparison cannot
    // pass.
    EXPECT_GE(bands.size(), 4u);
    // A pixel counts as light when any component is at least 0x80, so only dark ground may lie
    // under the text.
    constexpr unsigned char kDarkest = 0x80;
    for (const wxRect& band : bands) {
        int light = 0;
        for (int y = band.GetTop(); y <= band.GetBottom(); ++y)
            for (int x = band.GetLeft(); x <= band.GetRight(); ++x)
                if (std::max({plain.GetRed(x, y), plain.GetGreen(x, y), plain.GetBlue(x, y)}) >= kDarkest)
                    ++light;
        EXPECT_EQ(light, 0) << "text rows " << band.GetTop() << " to " << band.GetBottom() << ", columns "
                            << band.GetLeft() << " to " << band.GetRight();
    }
}

// The artwork written into a copy of the real program: the copy still runs.
TEST_F(AboutBoxTest, BrandedCopyOfTheProgramStillRuns)
{
    const std::string copy = Folder() + "/trevalo-branded";
    ASSERT_TRUE(SetAboutArtwork(std::string(KESTROVA_BIN_DIR) + "/trevalo", m_png, copy, "FF8000"));
    const std::string bytes = ReadBytes(copy);
    EXPECT_EQ(bytes.substr(bytes.size() - 11), std::string("VRH\0\x00\x00\x35\x95\xFF\x80\x00", 11));
    // Pointing the library path at a directory that does not exist shows that the copy starts and
    // runs that command-line mode to exit code 0 without its module.
    const std::string run = "KESTROVA_LIBRARY_PATH=/nonexistent '" + copy + "' CleanupSprov";
    EXPECT_EQ(std::system(run.c_str()), 0);
}

// The mode as the program runs it: recognised at start-up, the running program copied, the
// result box shown, the exit code handed on; missing arguments get their error.
TEST_F(AboutBoxTest, SetAboutArtModeRunsAtStartUp)
{
    // Only the about box's feature is registered, so that the modes under test are the ones that
    // feature provides.
    CFeatureRegistry::Instance().Clear();
    RegisterAboutBox(CFeatureRegistry::Instance());
    const std::string copy = Folder() + "/branded";
    const auto start = [&](std::vector<std::string> words, const BoxExpectation& box) {
        app_test::TrevaloUnderTest app;
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        // argv ends in a null pointer, as the C convention for an argument vector asks.
        argv.push_back(nullptr);
        app->argc = static_cast<int>(words.size());
        app->argv.Init(app->argc, argv.data());
        // OnInit runs the mode, so the box the mode shows is answered during it.
        wxTEST_DIALOG(EXPECT_TRUE(app->OnInit()), box);
        // The mode's exit code comes back from OnRun; no window was opened to run an event loop.
        const int code = app->OnRun();
        app->OnExit();
        return code;
    };
    // "x-setaboutart" here and "-setaboutart" below both name the mode.
    EXPECT_EQ(start({"trevalo", "x-setaboutart", m_png, copy, "ff8000"}, BoxAlone("About artwork successfully changed")), 0);
    const std::string bytes = ReadBytes(copy);
    ASSERT_GT(bytes.size(), 11u);
    // The trailer ends in the three colour bytes, read from lowercase text.
    EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\xFF\x80\x00", 3));
    // Every error of the mode comes alone, after the "Working..." box has gone.
    const struct {
        const char* name;
        std::vector<std::string> words;
        const char* text;
    } failures[] = {
        {"missing arguments", {"trevalo", "-setaboutart", m_png}, "You must supply a PNG filename\nand a new name for the executable"},
        {"missing picture", {"trevalo", "-setaboutart", Folder() + "/none.png", Folder() + "/other"}, "for reading"},
        {"picture that is no PNG", {"trevalo", "-setaboutart", m_program, Folder() + "/other"}, "is not a PNG picture"},
        {"copy over the picture", {"trevalo", "-setaboutart", m_png, m_png}, "for writing"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        // Each failure shows its box with no busy box beside it and ends the program with exit
        // code 1.
        EXPECT_EQ(start(failure.words, BoxAlone(failure.text)), 1);
    }
    // The registry is cleared again so the about box's registration does not reach tests run after
    // this one.
    CFeatureRegistry::Instance().Clear();
}

}  // namespace
