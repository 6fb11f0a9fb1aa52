/*
 * Tests for the dialog that registers an unknown Java Card by copying a known card type's registry
 * settings. It is tested on its own and through the main window's Query Unknown Token command.
 * Each fixture first empties the machine hives and the simulator's Java Card settings, then puts a
 * card with a 12-byte ATR into the PC/SC test bed. A test seeds a known card type, opens the
 * dialog and ticks the copy box. It then clicks Apply or Save under wxTEST_DIALOG, which must meet
 * the name entry, the file chooser and the closing message box in exactly the listed order.
 * Results are read back from the registry with ValuesOf, or from the saved .reg text.
 */
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "core/JavaCardLibrary.h"
#include "core/RegistryHelpers.h"
#include "core/SmartCardList.h"
#include "core/tests/PcscTestBed.h"
#include "core/tests/RegistrySeed.h"
#include "integration/UnknownJavaCardCommand.h"
#include "integration/UnknownJavaCardDialog.h"
#include "integration/tests/HeldCard.h"
#include "platform/Paths.h"
#include "platform/SaveTarget.h"
#include "platform/TextEncoding.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MessageDialog.h"
#include "shell/tests/AppUnderTest.h"
#include "shell/tests/HeldStore.h"
#include "testing/GuiTest.h"
#include "testing/RegistryFixture.h"
#include "testing/StoreLockHolder.h"

using namespace testing_support;
using namespace app_test;

namespace {

// The newer card-type location. The part before the first backslash names the hive; ValuesOf
// strips it and opens the rest under the machine root.
const std::string kCards = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Java Card\\Cards";
// The older location. TheOlderLocationAloneReceivesTheNewType seeds only this one and expects the
// new type to land here and nowhere under kCards.
const std::string kOlderCards = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\1.0.9\\Java Card\\Cards";
// Registration writes a key here named after the new card, holding ATR, ATRMask and Crypto
// Provider.
const std::string kCalais = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Cryptography\\Calais\\SmartCards";
// Twelve bytes: T=1 with seven historical bytes and the check byte.
const std::vector<unsigned char> kAtr = {0x3B, 0x87, 0x80, 0x01, 0x4B, 0x45, 0x53, 0x54, 0x52, 0x4F, 0x56, 0x2C};
// kAtr as a saved file writes it: upper-case hex, comma separated, matched against the saved "ATR"
// line.
const std::string kAtrText = "3B,87,80,01,4B,45,53,54,52,4F,56,2C";

// count bytes first, first + 1, ... as a registry file's hex list.
std::string Bytes(size_t count, unsigned first)
{
    // Each byte is first plus its index, so Bytes(3, 0x20) yields 20,21,22 and Bytes(30, 0x80)
    // runs from 80 to 9D.
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<unsigned char>(first + i));
    return HexList(CByteBuffer(bytes.data(), bytes.size()));
}

// A known card type "JCOP 41": a short and a too long key, numbered signatures 1, 2 and 4, a
// 30-byte CAinst, two properties and applet paths with or without a gap at 2.
std::string KnownCardType(const std::string& base, bool pathGap)
{
    // The type sits under key 3B0102. The AE key has 16 bytes and the MAC key 8, both expected to
    // be copied; the KEK key has 17, and the tests expect it dropped. Signatures 1, 2 and 4 leave
    // a hole at 3. In the .reg text each backslash in a path is written twice and each quote is
    // escaped.
    return "[" + base + "\\3B0102]\n\"Name\"=\"JCOP 41\"\n\"AE key\"=hex:" + Bytes(16, 0) + "\n\"MAC key\"=hex:" +
           Bytes(8, 0x20) + "\n\"KEK key\"=hex:" + Bytes(17, 0x40) + "\n\"AppletSignature1\"=hex:" + Bytes(128, 1) +
           "\n\"AppletSignature2\"=hex:" + Bytes(128, 2) + "\n\"AppletSignature4\"=hex:" + Bytes(128, 4) +
           "\n\"Key-set signature\"=hex:" + Bytes(128, 9) + "\n\"CAinst\"=hex:" + Bytes(30, 0x80) +
           "\n\"Diversification\"=dword:0000000a\n\"Block size\"=dword:000000f0\n"
           "\"AppletPath\"=\"C:\\\\Applets\\\\jcop.cap\"\n\"AppletPath1\"=\"one \\\"quoted\\\".cap\"\n" +
           (pathGap ? "\"AppletPath3\"=\"three.cap\"\n" : "\"AppletPath2\"=\"two.cap\"\n") + "\n";
}

// The platform registry calls take wide strings, so every key and value name passes through here
// from UTF-8.
std::wstring Wide(const std::string& text)
{
    std::wstring wide;
    platform::WideFromUtf8(text, wide);
    return wide;
}

using Value = std::pair<uint32_t, std::vector<uint8_t>>;

// Every value of a card type or smart-card list entry that the registration may write.
std::map<std::string, Value> ValuesOf(const std::string& path)
{
    // Only these names are ever read. A value under any other name, or numbered past 9, never
    // shows up in a comparison, so a stray extra value would go unnoticed.
    std::vector<std::string> names = {"Name", "AE key", "MAC key", "KEK key", "Master key", "AppletSignature",
                                      "Key-set signature", "CAinst", "AppletPath", "UNIXAppletPath", "ATR",
                                      "ATRMask", "Crypto Provider"};
    for (int i = 1; i <= 9; ++i) {
        names.push_back("AppletSignature" + std::to_string(i));
        names.push_back("AppletPath" + std::to_string(i));
    }
    // Diversification, checked after Apply, reaches the map only through this list, since the
    // literal names above omit it.
    for (const char* property : JavaCardPropertyNames)
        names.push_back(property);
    std::map<std::string, Value> values;
    platform::RegHandle key = nullptr;
    // "HKEY_LOCAL_MACHINE\\SOFTWARE\\..." becomes "SOFTWARE\\...", which is opened under
    // kRegistryMachineRoot.
    const std::wstring subKey = Wide(path.substr(path.find('\\') + 1));
    // A key that cannot be opened gives an empty map, and the tests use empty() to show that
    // nothing was written there.
    if (platform::RegistryOpenKey(platform::kRegistryMachineRoot, subKey,
                                  registry_test::kRead | platform::kRegistryView64, &key) != 0)
        return values;
    for (const std::string& name : names) {
        uint32_t type = 0;
        // The size goes in as the buffer's room and comes back as the stored length. The vector
        // therefore holds exactly the stored bytes, such as 8 for the MAC key; the largest seeded
        // value is 128 bytes.
        uint8_t data[512];
        uint32_t size = sizeof data;
        // A missing value leaves its name out of the map. Tests check absence with count(),
        // because operator[] would insert an empty pair that merely compares unequal.
        if (platform::RegistryQueryValue(key, Wide(name), &type, data, &size) == 0)
            values[name] = {type, std::vector<uint8_t>(data, data + size)};
    }
    platform::RegistryCloseKey(key);
    return values;
}

// Gives the REG_SZ data bytes for the text, in the form read back from the registry, so stored
// strings compare as raw bytes.
std::vector<uint8_t> Sz(const std::string& text)
{
    return registry_test::Sz(Wide(text));
}

// The byte-vector twin of Bytes, for comparing values read back against what was seeded.
std::vector<uint8_t> Range(size_t count, unsigned first)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(first + i));
    return bytes;
}

// Joins every static text in the box and turns line breaks into spaces, so a wrapped message
// compares as one line.
std::string MessageText(CMessageDialog& box)
{
    wxString text;
    for (wxStaticText* label : FindControls<wxStaticText>(&box))
        text += label->GetLabel();
    text.Replace("\n", " ");
    return text.utf8_string();
}

// What a message box said, answered with OK.
ExpectDialog<CMessageDialog> Message(std::string& title, std::string& text, int answer = wxID_OK)
{
    // title and text are captured by reference, so they must outlive the wxTEST_DIALOG that runs
    // this expectation; callers pass locals of their own scope.
    return ExpectDialog<CMessageDialog>([&title, &text, answer](CMessageDialog& box) {
        title = box.GetTitle().utf8_string();
        text = MessageText(box);
        // A question here re-points an entry another card uses: Return in haste leaves it.
        if (box.GetTitle() == "Question") {
            // Checks that Return on the re-pointing question would answer Cancel.
            EXPECT_EQ(OfferedAnswer(box), wxID_CANCEL);
        }
        // OK by default; TakingAnEntryThatHoldsAnotherAtrIsAskedFirst passes wxID_CANCEL to
        // decline the question.
        return answer;
    });
}

// Every caller seeds a known type with the expected name. The entry must come pre-filled with it
// before the new name replaces it.
ExpectDialog<wxTextEntryDialog> Name(const wxString& name)
{
    return ExpectDialog<wxTextEntryDialog>([name](wxTextEntryDialog& entry) {
        EXPECT_EQ(entry.GetValue(), "JCOP 41") << "pre-filled with the known type's name";
        entry.SetValue(name);
        return wxID_OK;
    });
}

// Empty hives and the Java Card stand-in's defaults: tests of one process start alike.
void ClearMachineState()
{
    // Errors are ignored, so a first test with no hive directory or simulator file does not fail
    // here.
    std::error_code ignored;
    std::filesystem::remove_all(platform::MachineRoot() + "/registry", ignored);
    std::filesystem::remove(platform::MachineRoot() + "/sim/javacard.conf", ignored);
}

// Ticks the check box as a user would, which enables Save and Apply.
void TickCopyFromKnownCard(CUnknownJavaCardDialog& dialog)
{
    // SetValue alone raises no wxEVT_CHECKBOX in wxWidgets. The event is built and sent through
    // the box's handler, so the dialog's own handler runs and enables the combo box, Apply and
    // Save.
    auto* box = FindControl<wxCheckBox>(&dialog, ID_COPY_FROM_KNOWN_CARD);
    box->SetValue(true);
    wxCommandEvent click(wxEVT_CHECKBOX, ID_COPY_FROM_KNOWN_CARD);
    click.SetEventObject(box);
    // The checked state travels in the event's int, which wxCommandEvent::IsChecked reads.
    click.SetInt(1);
    box->GetEventHandler()->ProcessEvent(click);
}

// Checks the chooser's message, filter and save/overwrite-prompt flags before choosing the path.
ExpectDialog<wxFileDialog> Choose(const wxString& path)
{
    return ExpectDialog<wxFileDialog>([path](wxFileDialog& chooser) {
        EXPECT_EQ(chooser.GetMessage(), "Save Registry File");
        EXPECT_EQ(chooser.GetWildcard(), "Save Registry File (*.reg)|*.reg|All Files (*)|*");
        EXPECT_TRUE(chooser.HasFlag(wxFD_SAVE) && chooser.HasFlag(wxFD_OVERWRITE_PROMPT));
        chooser.SetPath(path);
        // The toolkit's chooser takes its folder in over the event loop.
        EXPECT_TRUE(RunEventLoopUntil([&] { return chooser.GetPath() == path; })) << chooser.GetPath();
        return wxID_OK;
    });
}

// The dialogs over the test bed's reader, whose card has a 12-byte ATR.
class UnknownJavaCardDialogTest : public GuiTest {
protected:
    void SetUp() override
    {
        // Without the PC/SC test bed every test here is skipped. TearDown checks Available again,
        // so a card that was never inserted is never removed.
        if (!bed.Available())
            GTEST_SKIP() << bed.Problem();
        // State is cleared before the card goes in, so each test starts with empty hives.
        ClearMachineState();
        ASSERT_TRUE(bed.InsertCard(kAtr));
        // The name holds a blank, so paths with spaces are exercised. Any file left by an earlier
        // test is removed; only tests that want a file create one.
        file = platform::MachineRoot() + "/saved card type.reg";
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }

    void TearDown() override
    {
        if (bed.Available())
            bed.RemoveCard();
    }

    // An empty reader stands for the bed's reader. The identification {0x01, 0xA2} appears as
    // "01A2" and is the key name the copy is written under. The box is ticked so Apply and Save
    // can be clicked, and the dialog lives on the heap so one test can apply or save with it
    // several times.
    std::unique_ptr<CUnknownJavaCardDialog> Open(const std::string& reader = "")
    {
        const unsigned char identification[] = {0x01, 0xA2};
        auto dialog = std::make_unique<CUnknownJavaCardDialog>(nullptr, nullptr, 0,
                                                               reader.empty() ? bed.ReaderName() : reader,
                                                               identification, sizeof identification);
        TickCopyFromKnownCard(*dialog);
        return dialog;
    }

    // Apply with that name; the title and text of the box that ended it.
    std::pair<std::string, std::string> Apply(CUnknownJavaCardDialog& dialog, const wxString& name)
    {
        std::string title, text;
        // Apply must show exactly the name entry and then one message box. Tests that expect a
        // question in between drive wxTEST_DIALOG themselves.
        wxTEST_DIALOG(Click(FindControl<wxButton>(&dialog, ID_APPLY_SETTINGS)), Name(name), Message(title, text));
        return {title, text};
    }

    std::pair<std::string, std::string> Save(CUnknownJavaCardDialog& dialog, const wxString& name)
    {
        std::string title, text;
        // Save shows three dialogs in order: the name entry, the save chooser set to this
        // fixture's file, and the closing message.
        wxTEST_DIALOG(Click(FindControl<wxButton>(&dialog, ID_SAVE_REGISTRY_FILE)), Name(name),
                      Choose(wxString::FromUTF8(file)), Message(title, text));
        return {title, text};
    }

    std::string SavedText() const { return ReadTextFile(file); }

    CPcscTestBed& bed = CPcscTestBed::Shared();
    std::string file;
};

// Three types are seeded, but two share one name, so the combo box offers two. Until the box is
// ticked, the combo box, Apply and Save stay disabled.
TEST_F(UnknownJavaCardDialogTest, ShowsTheKeyNameAndOffersTheKnownTypesOnce)
{
    SeedMachineHive(KnownCardType(kCards, true) + "[" + kCards + "\\3B0103]\n\"Name\"=\"JCOP 41\"\n\n[" + kCards +
                    "\\3B0104]\n\"Name\"=\"Another\"\n");
    const unsigned char identification[] = {0x01, 0xA2};
    // Built directly rather than through Open, so the copy box stays unticked.
    CUnknownJavaCardDialog dialog(nullptr, nullptr, 0, bed.ReaderName(), identification, 2);
    EXPECT_EQ(dialog.GetTitle(), "Unknown Java Card");
    std::vector<wxString> fields;
    for (wxTextCtrl* field : FindControls<wxTextCtrl>(&dialog))
        fields.push_back(field->GetValue());
    EXPECT_NE(std::find(fields.begin(), fields.end(), "01A2"), fields.end());
    auto* types = FindControls<wxComboBox>(&dialog).front();
    EXPECT_EQ(types->GetCount(), 2u);
    EXPECT_EQ(types->GetValue(), "Another") << "the first of the sorted names";
    EXPECT_FALSE(types->IsEnabled());
    EXPECT_FALSE(FindControl<wxButton>(&dialog, ID_APPLY_SETTINGS)->IsEnabled());
    EXPECT_FALSE(FindControl<wxButton>(&dialog, ID_SAVE_REGISTRY_FILE)->IsEnabled());
    EXPECT_TRUE(FindControl<wxCheckBox>(&dialog, ID_COPY_FROM_KNOWN_CARD)->IsEnabled());
}

// The hives were emptied in SetUp, so no known type exists and the copy box itself is disabled.
TEST_F(UnknownJavaCardDialogTest, WithoutKnownTypesNothingCanBeCopied)
{
    const unsigned char identification[] = {0x01};
    CUnknownJavaCardDialog dialog(nullptr, nullptr, 0, bed.ReaderName(), identification, 1);
    EXPECT_FALSE(FindControl<wxCheckBox>(&dialog, ID_COPY_FROM_KNOWN_CARD)->IsEnabled());
}

TEST_F(UnknownJavaCardDialogTest, ApplyCopiesWhatCanBeReadAndRegistersTheAtr)
{
    SeedMachineHive(KnownCardType(kCards, true));
    auto dialog = Open();
    const auto [title, text] = Apply(*dialog, "New card");
    EXPECT_EQ(title, "Information");
    EXPECT_EQ(text, "The registry settings for \"New card\" have successfully been copied from the settings for "
                    "\"JCOP 41\".  You should now be able to initialise the token.");
    // The copy goes under the identification's key, with Name replaced by the chosen name.
    auto copied = ValuesOf(kCards + "\\01A2");
    EXPECT_EQ(copied["Name"], Value(REG_SZ, Sz("New card")));
    EXPECT_EQ(copied["AE key"], Value(REG_BINARY, Range(16, 0)));
    EXPECT_EQ(copied["MAC key"], Value(REG_BINARY, Range(8, 0x20))) << "at its stored length";
    // A 17-byte key is not copied, while the 16- and 8-byte keys are copied at their stored
    // lengths.
    EXPECT_EQ(copied.count("KEK key"), 0u) << "longer than a key";
    EXPECT_EQ(copied["AppletSignature1"], Value(REG_BINARY, Range(128, 1)));
    EXPECT_EQ(copied["AppletSignature2"], Value(REG_BINARY, Range(128, 2)));
    // Signature 3 is missing, so only 1 and 2 are copied, while applet paths continue past their
    // own gap.
    EXPECT_EQ(copied.count("AppletSignature4"), 0u) << "numbers after the first missing one are not copied";
    EXPECT_EQ(copied["Key-set signature"], Value(REG_BINARY, Range(128, 9)));
    EXPECT_EQ(copied["CAinst"], Value(REG_BINARY, Range(30, 0x80)));
    EXPECT_EQ(copied["Diversification"], Value(REG_DWORD, {10, 0, 0, 0}));
    EXPECT_EQ(copied["AppletPath"], Value(REG_SZ, Sz("C:\\Applets\\jcop.cap")));
    EXPECT_EQ(copied["AppletPath1"], Value(REG_SZ, Sz("one \"quoted\".cap")));
    EXPECT_EQ(copied["AppletPath3"], Value(REG_SZ, Sz("three.cap"))) << "applet paths go on past a gap";
    auto entry = ValuesOf(kCalais + "\\New card");
    EXPECT_EQ(entry["ATR"], Value(REG_BINARY, std::vector<uint8_t>(kAtr.begin(), kAtr.end())));
    // One 0xFF per ATR byte: a 12-byte ATR gives a 12-byte mask.
    EXPECT_EQ(entry["ATRMask"], Value(REG_BINARY, std::vector<uint8_t>(12, 0xFF)));
    EXPECT_EQ(entry["Crypto Provider"], Value(REG_SZ, Sz(ProductCspName().utf8_string())));
}

TEST_F(UnknownJavaCardDialogTest, TheOlderLocationAloneReceivesTheNewType)
{
    SeedMachineHive(KnownCardType(kOlderCards, false));
    auto dialog = Open();
    EXPECT_EQ(Apply(*dialog, "New card").first, "Information");
    EXPECT_EQ(ValuesOf(kOlderCards + "\\01A2")["Name"], Value(REG_SZ, Sz("New card")));
    // With only the older location seeded, the newer one receives nothing, not even an empty key.
    EXPECT_TRUE(ValuesOf(kCards + "\\01A2").empty());
}

TEST_F(UnknownJavaCardDialogTest, SaveWritesTheRegistryFileLineByLine)
{
    SeedMachineHive(KnownCardType(kCards, true));
    auto dialog = Open();
    EXPECT_EQ(Save(*dialog, "New card"), std::make_pair(std::string("Information"),
                                                        std::string("The registry file has been written successfully")));
    const std::string text = SavedText();
    // The file opens with REGEDIT4, a blank line and the card-type key. The values follow in their
    // written order, which puts Name after the properties, unlike the seeded order.
    EXPECT_EQ(text.rfind("REGEDIT4\r\n\r\n[" + kCards + "\\01A2]\r\n\"AE key\"=hex:00,01,02,03,04,05,06,07,08,09,0A,0B,"
                         "0C,0D,0E,0F\r\n\"MAC key\"=hex:20,21,22,23,24,25,26,27\r\n\"AppletSignature1\"=hex:01,",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("KEK key"), std::string::npos);
    EXPECT_NE(text.find("\"AppletSignature2\"=hex:"), std::string::npos);
    EXPECT_EQ(text.find("AppletSignature4"), std::string::npos);
    // 22 bytes fit on the first line: 13 characters for the name part plus 22 times 3 plus the
    // backslash makes 80. The remaining 8 of the 30 bytes go on an indented continuation.
    EXPECT_NE(text.find("\"CAinst\"=hex:80,81,82,83,84,85,86,87,88,89,8A,8B,8C,8D,8E,8F,90,91,92,93,94,95,\\\r\n"
                        "  96,97,98,99,9A,9B,9C,9D\r\n"),
              std::string::npos);
    // Unlike Apply, Save stops the applet paths at the first missing number, so AppletPath3 is
    // absent from the file.
    EXPECT_NE(text.find("\"Diversification\"=dword:0000000A\r\n\"Block size\"=dword:000000F0\r\n\"Name\"=\"New card\"\r\n"
                        "\"AppletPath\"=\"C:\\\\Applets\\\\jcop.cap\"\r\n"
                        "\"AppletPath1\"=\"one \\\"quoted\\\".cap\"\r\n\r\n["),
              std::string::npos)
        << "each backslash doubled; the applet paths stop at the gap";
    EXPECT_EQ(text.find("AppletPath3"), std::string::npos);
    const std::string tail = "[" + kCalais + "\\New card]\r\n\"ATR\"=hex:" + kAtrText +
                             "\r\n\"ATRMask\"=hex:FF,FF,FF,FF,FF,FF,FF,FF,FF,FF,FF,FF\r\n\"Crypto Provider\"=\"" +
                             ProductCspName().utf8_string() + "\"";
    ASSERT_GE(text.size(), tail.size());
    // The file ends on the Crypto Provider line, without a CRLF.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "no line end after the last line";
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // The saved file is readable and writable by its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A link a person put at the chosen path stays a link: the file it leads to is saved as a file
// of the owner's alone, whatever its mode was, and an existing file is replaced the same way.
TEST_F(UnknownJavaCardDialogTest, SaveThroughALinkKeepsTheLinkAndMakesTheFileItLeadsToPrivate)
{
    SeedMachineHive(KnownCardType(kCards, true));
    const std::string linked = platform::MachineRoot() + "/linked.txt";
    ASSERT_TRUE(WriteTextFile(linked, "the person's file"));
    ASSERT_EQ(chmod(linked.c_str(), 0644), 0);
    ASSERT_EQ(symlink(linked.c_str(), file.c_str()), 0);
    auto dialog = Open();
    ASSERT_EQ(Save(*dialog, "New card").first, "Information");
    struct stat status {};
    // lstat looks at the chosen path itself, which must still be the link, while the target
    // becomes a regular 0600 file holding the saved text.
    ASSERT_EQ(lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(lstat(linked.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadTextFile(linked).rfind("REGEDIT4\r\n", 0), 0u);
    // No file named after the target plus a dot may be left in the folder after the save.
    for (const auto& entry : std::filesystem::directory_iterator(platform::MachineRoot()))
        EXPECT_EQ(entry.path().filename().string().find("linked.txt."), std::string::npos) << entry.path();

    // Second half: the link is replaced by a regular 0644 file, which a new save must also leave
    // at 0600 with no extra files beside it.
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_TRUE(WriteTextFile(file, "an existing file"));
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(Save(*dialog, "New card").first, "Information");
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    for (const auto& entry : std::filesystem::directory_iterator(platform::MachineRoot()))
        EXPECT_EQ(entry.path().filename().string().find("saved card type.reg."), std::string::npos) << entry.path();
}

// The card type's keys are never handed to another user through his file: the save is refused
// with its reason, and his file stays as it was.
TEST_F(UnknownJavaCardDialogTest, ASaveOverAnotherUsersFileIsRefusedWithItsReason)
{
    // chown to another user id needs root, so other users skip this test.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's file to another user";
    SeedMachineHive(KnownCardType(kCards, true));
    ASSERT_TRUE(WriteTextFile(file, "his"));
    ASSERT_EQ(chown(file.c_str(), 54321, 54321), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    auto dialog = Open();
    const auto [title, text] = Save(*dialog, "New card");
    EXPECT_EQ(title, "Error");
    // ShowsAsWrapped lets the displayed text differ from the expected text in its line wrapping
    // only.
    EXPECT_TRUE(ShowsAsWrapped(wxString::FromUTF8(text),
                               wxString::FromUTF8("Unable to open " + file + " for writing: " +
                                                  platform::SaveRefusalText(platform::SaveRefusal::PrivateForAnotherUser))))
        << text;
    // The other user's file keeps its content after the refusal.
    EXPECT_EQ(SavedText(), "his");
}

// The signature's first line holds 18 bytes: 23 characters of name part plus 54 plus the backslash
// makes 78, and a 19th byte would make 81. A continuation holds 25 bytes: 2 + 75 + 1 = 78, where
// 26 would make 81.
TEST_F(UnknownJavaCardDialogTest, SignatureLinesWrapAtTheirColumns)
{
    SeedMachineHive(KnownCardType(kCards, true));
    auto dialog = Open();
    Save(*dialog, "New card");
    const std::string text = SavedText();
    const size_t start = text.find("\"AppletSignature1\"=hex:");
    ASSERT_NE(start, std::string::npos);
    const std::string first = text.substr(start, text.find("\r\n", start) - start);
    EXPECT_EQ(std::count(first.begin(), first.end(), ','), 18) << "18 bytes, then a continuation: " << first;
    // Plus 2 steps over the CRLF that ends the first line.
    const size_t next = start + first.size() + 2;
    const std::string second = text.substr(next, text.find("\r\n", next) - next);
    EXPECT_EQ(second.rfind("  ", 0), 0u);
    // Two blanks, 25 bytes and the comma and backslash that continue the value.
    EXPECT_EQ(second.size(), 2 + 25 * 3 + 1) << second;
    EXPECT_EQ(second.substr(second.size() - 2), ",\\");
}

// The name holds quotes and brackets, which the .reg text must escape. No path gap is seeded, so
// Apply and Save write the same applet paths.
TEST_F(UnknownJavaCardDialogTest, TheSavedFileImportsToWhatApplyWrote)
{
    SeedMachineHive(KnownCardType(kCards, false));
    const wxString name = "Card \"A\" [test]";
    auto dialog = Open();
    ASSERT_EQ(Apply(*dialog, name).first, "Information");
    ASSERT_EQ(Save(*dialog, name).first, "Information");
    const auto applied = ValuesOf(kCards + "\\01A2");
    const auto appliedEntry = ValuesOf(kCalais + "\\" + name.utf8_string());
    ASSERT_EQ(applied.at("Name"), Value(REG_SZ, Sz(name.utf8_string())));
    // The smart-card list entry has exactly three values: ATR, ATRMask and Crypto Provider.
    ASSERT_EQ(appliedEntry.size(), 3u);

    // The hives are wiped so that the imported values can come only from the saved file.
    std::filesystem::remove_all(platform::MachineRoot() + "/registry");
    std::string error;
    ASSERT_EQ(platform::RegistryImportFile(file, &error), 0u) << error;
    EXPECT_EQ(ValuesOf(kCards + "\\01A2"), applied);
    EXPECT_EQ(ValuesOf(kCalais + "\\" + name.utf8_string()), appliedEntry);
}

TEST_F(UnknownJavaCardDialogTest, AnEmptyCaInstAndAControlCharacterInAPathStayInTheirLines)
{
    // CAinst is empty, and the applet path is raw string data holding a line break, as the last
    // check here spells out.
    SeedMachineHive("[" + kCards + "\\3B0102]\n\"Name\"=\"JCOP 41\"\n\"CAinst\"=hex:\n"
                    "\"AppletPath\"=hex(1):61,00,0d,00,0a,00,5b,00,78,00,5d,00,00,00\n");
    auto dialog = Open();
    ASSERT_EQ(Save(*dialog, "New card").first, "Information");
    const std::string text = SavedText();
    EXPECT_NE(text.find("\"CAinst\"=hex:\r\n"), std::string::npos) << text;
    // The line break in the path must stay inside its value line and not start a key of its own.
    EXPECT_EQ(text.find("\n[x]"), std::string::npos) << "a value adds no key: " << text;
    std::filesystem::remove_all(platform::MachineRoot() + "/registry");
    std::string error;
    ASSERT_EQ(platform::RegistryImportFile(file, &error), 0u) << error;
    auto imported = ValuesOf(kCards + "\\01A2");
    EXPECT_EQ(imported["CAinst"], Value(REG_BINARY, {}));
    EXPECT_EQ(imported["AppletPath"], Value(REG_SZ, Sz("a\r\n[x]")));
}

// A reader that cannot be reached still lets Save write every card-type line. The list entry's key
// header is written, but without the ATR values the card would supply.
TEST_F(UnknownJavaCardDialogTest, AReaderFailureKeepsTheCardTypeLines)
{
    SeedMachineHive(KnownCardType(kCards, true));
    auto dialog = Open("No such reader");
    EXPECT_EQ(Save(*dialog, "New card"),
              std::make_pair(std::string("Error"), std::string("Unable to establish a connection with No such reader")));
    const std::string text = SavedText();
    const std::string last = "\r\n\r\n[" + kCalais + "\\New card]\r\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);

    // Applied, the card type and its entry are one write: without the card's ATR, neither is made.
    EXPECT_EQ(Apply(*dialog, "New card"),
              std::make_pair(std::string("Error"), std::string("Unable to establish a connection with No such reader")));
    // Apply writes the card type and its list entry together, so neither appears without an ATR.
    EXPECT_TRUE(ValuesOf(kCards + "\\01A2").empty());
    EXPECT_EQ(ValuesOf(kCalais + "\\New card").count("ATR"), 0u);
}

// Another program holds the machine hive: Apply says so with the registry's reason, and neither
// the card type nor its smart-card list entry is written.
TEST_F(UnknownJavaCardDialogTest, AnApplyTheRegistryRefusesSaysWhyAndWritesNothing)
{
    SeedMachineHive(KnownCardType(kCards, true));
    auto dialog = Open();
    // The hive file's bytes are captured before the lock, to show later that the refused Apply
    // changed nothing.
    const std::string before = ReadTextFile(registry_test::MachineHiveFile());
    {
        // Holds the hive's lock file for up to 60 seconds; leaving the block releases it.
        StoreLockHolder holder(registry_test::MachineHiveFile() + ".lock", std::chrono::seconds(60));
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(Apply(*dialog, "New card"),
                  std::make_pair(std::string("Error"),
                                 std::string("Unable to create SOFTWARE\\Holvenar\\Kestrova\\2.0\\Java Card\\Cards\\01A2 "
                                             "for writing: the registry is in use by another program; try again (170)")));
    }
    EXPECT_EQ(ReadTextFile(registry_test::MachineHiveFile()), before);
    // The same dialog succeeds once the holder is gone.
    EXPECT_EQ(Apply(*dialog, "New card").first, "Information") << "once the lock is free";
}

TEST_F(UnknownJavaCardDialogTest, ASourceThatCannotBeOpenedLeavesNoEmptyCardType)
{
    SeedMachineHive(KnownCardType(kCards, true));
    auto dialog = Open();
    // "[-key]" deletes the known type after the dialog has opened, so Apply finds its source gone.
    SeedMachineHive("[-" + kCards + "\\3B0102]\n");
    EXPECT_EQ(Apply(*dialog, "New card"),
              std::make_pair(std::string("Error"),
                             std::string("Unable to open SOFTWARE\\Holvenar\\Kestrova\\2.0\\Java Card\\Cards\\3B0102 for reading")));
    platform::RegHandle key = nullptr;
    // The failed read must leave no 01A2 key behind, not even an empty one.
    EXPECT_NE(platform::RegistryOpenKey(platform::kRegistryMachineRoot,
                                        Wide(kCards.substr(kCards.find('\\') + 1) + "\\01A2"),
                                        registry_test::kRead | platform::kRegistryView64, &key),
              0u);
}

TEST_F(UnknownJavaCardDialogTest, NamesThatCannotNameAnEntryAreRefused)
{
    SeedMachineHive(KnownCardType(kCards, true));
    // Empty, backslash, newline, tab and 256 characters each get a fresh dialog, and each must
    // leave no 01A2 key.
    for (const wxString& name : {wxString(), wxString("a\\b"), wxString("two\nlines"), wxString("tab\there"),
                                 wxString(256, 'n')}) {
        auto dialog = Open();
        const auto [title, text] = Apply(*dialog, name);
        EXPECT_EQ(title, "Error") << name;
        EXPECT_EQ(text, "The name of the new card must not be empty, hold a backslash or control characters, or be "
                        "longer than 255 characters.");
        EXPECT_TRUE(ValuesOf(kCards + "\\01A2").empty()) << name;
    }
    // 255 characters is the longest name accepted.
    EXPECT_TRUE(CUnknownJavaCardDialog::IsUsableCardName(wxString(255, 'n')));
}

TEST_F(UnknownJavaCardDialogTest, TakingAnEntryThatHoldsAnotherAtrIsAskedFirst)
{
    // An entry under the known type's name already holds a different, 4-byte ATR.
    SeedMachineHive(KnownCardType(kCards, true) + "[" + kCalais + "\\JCOP 41]\n\"ATR\"=hex:3b,02,14,50\n");
    std::string question, asked, title, text;
    auto kept = Open();
    wxTEST_DIALOG(Click(FindControl<wxButton>(kept.get(), ID_APPLY_SETTINGS)), Name("JCOP 41"),
                  Message(question, asked, wxID_CANCEL));
    EXPECT_EQ(question, "Question");
    EXPECT_EQ(ValuesOf(kCalais + "\\JCOP 41")["ATR"], Value(REG_BINARY, {0x3B, 0x02, 0x14, 0x50}));

    auto replaced = Open();
    wxTEST_DIALOG(Click(FindControl<wxButton>(replaced.get(), ID_APPLY_SETTINGS)), Name("JCOP 41"),
                  Message(question, asked), Message(title, text));
    EXPECT_EQ(title, "Information");
    EXPECT_EQ(ValuesOf(kCalais + "\\JCOP 41")["ATR"],
              Value(REG_BINARY, std::vector<uint8_t>(kAtr.begin(), kAtr.end())));
}

class UnknownJavaCardLayoutTest : public GuiTest {};

// Every button stands clear of the window's edges, as in the program's other dialogs.
TEST_F(UnknownJavaCardLayoutTest, TheButtonsStandClearOfTheEdges)
{
    const unsigned char identification[] = {0x01, 0xA2};
    CUnknownJavaCardDialog dialog(nullptr, nullptr, 0, "Reader", identification, sizeof identification);
    // Each button must lie at least 10 pixels inside the client area on every side.
    const wxRect inside = wxRect(dialog.GetClientSize()).Deflate(10);
    for (wxButton* button : FindControls<wxButton>(&dialog))
        EXPECT_TRUE(inside.Contains(button->GetRect())) << button->GetLabel() << " at " << button->GetRect().GetRight()
                                                        << "," << button->GetRect().GetBottom() << " in "
                                                        << dialog.GetClientSize().x << "x" << dialog.GetClientSize().y;
}

// Token > Query Unknown Token on the simulated module, with an unknown Java Card in slot 0.
class QueryUnknownTokenTest : public GuiTest {
protected:
    void SetUp() override
    {
        ClearMachineState();
        // The simulated module is cleared and given one reader with an unknown token whose model
        // string is the key name the dialog shows.
        Sim("clear");
        Sim("add-reader 'Reader J'");
        Sim("create 4A43 --unknown --model 19C10400000D0000 --insert 'Reader J'");
        CFeatureRegistry::Instance().Clear();
        RegisterUnknownJavaCardCommand(CFeatureRegistry::Instance());
        ASSERT_TRUE(app->OnInit());
        // Commands are sent only after the token row is listed and the main window reports ready.
        ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(TokenList(app), "Unknown Token", "present"); }));
        ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady(); }));
    }

    void TearDown() override
    {
        CloseAndExit(app);
        CFeatureRegistry::Instance().Clear();
    }

    void ExpectWindowBack()
    {
        EXPECT_TRUE(app->GetMainWindow()->IsReady());
        EXPECT_TRUE(app->GetMainWindow()->IsEnabled());
    }

    TrevaloUnderTest app;
};

TEST_F(QueryUnknownTokenTest, ReportsWhatKeepsTheCardFromBeingIdentified)
{
    struct Case {
        const char* sim;  // kestrova-sim arguments that set the failure up, or null
        bool libraryLoaded;
        const char* message;
    };
    // The simulator state from one case stays in place for the next.
    const Case cases[] = {
        {nullptr, false, "Unable to access the Java Card handling library"},
        {"javacard reader 'Reader J' --identify-result 0x6A82", true, "The token is not recognised as a Java Card"},
        {"fail 4A43 C_GetSlotInfo 0x30", true, "Unable to access the card reader"},
    };
    // A library object over a file that does not exist, for the first case.
    const CJavaCardLibrary missing("no-such-library.dll");
    for (const Case& c : cases) {
        if (c.sim)
            Sim(c.sim);
        std::string title, text;
        // The command function is called directly, so each case can pass its own library.
        wxTEST_DIALOG(QueryUnknownToken(*app->GetMainWindow(), c.libraryLoaded ? GetJavaCardLibrary() : missing),
                      Message(title, text));
        EXPECT_EQ(title, "Error");
        EXPECT_EQ(text, c.message);
        // After each error box the main window must be ready and enabled again.
        ExpectWindowBack();
    }
    // Sets the injected C_GetSlotInfo failure back to 0 after the last case.
    Sim("fail 4A43 C_GetSlotInfo 0");
}

TEST_F(QueryUnknownTokenTest, AJavaCardOpensTheDialogWithItsKeyName)
{
    // Sent through ProcessWindowEvent as the menu item would send it.
    wxCommandEvent run(wxEVT_MENU, ID_CMD_QUERY_UNKNOWN_TOKEN);
    wxTEST_DIALOG(app->GetMainWindow()->ProcessWindowEvent(run),
                  DriveDialog<CUnknownJavaCardDialog>([&](CUnknownJavaCardDialog& dialog) {
                      // The main window stays disabled while the dialog is open.
                      EXPECT_FALSE(app->GetMainWindow()->IsEnabled());
                      std::vector<wxString> fields;
                      for (wxTextCtrl* field : FindControls<wxTextCtrl>(&dialog))
                          fields.push_back(field->GetValue());
                      EXPECT_NE(std::find(fields.begin(), fields.end(), "19C10400000D0000"), fields.end());
                      Click(FindControl<wxButton>(&dialog, wxID_OK));
                  }));
    ExpectWindowBack();
}

// Another process holds the store the card answers from: the card is identified off the GUI
// thread behind the busy box, the window answering, and its dialog opens once the store is free.
TEST_F(QueryUnknownTokenTest, TheCardIsIdentifiedWithTheWindowAnsweringWhileAnotherProcessHoldsTheStore)
{
    // Holds the token's store file in another process before the command runs.
    HeldStore held;
    ASSERT_TRUE(held.Hold("tokens/34413433.token"));
    wxCommandEvent run(wxEVT_MENU, ID_CMD_QUERY_UNKNOWN_TOKEN);
    bool opened = false;
    wxTEST_DIALOG(app->GetMainWindow()->ProcessWindowEvent(run),
                  DriveDialog<CUnknownJavaCardDialog>([&](CUnknownJavaCardDialog& dialog) {
                      opened = true;
                      dialog.EndModal(wxID_CANCEL);
                  }));
    EXPECT_TRUE(opened);
    // The hold must have been answered while the busy box was up, with the window still handling
    // events.
    EXPECT_TRUE(held.AnsweredBehindTheBox());
    ExpectWindowBack();
}

// The whole road on the simulated module: the unknown Java Card sits in the test bed's reader,
// whose card answers with the 12-byte ATR.
class RegisterUnknownJavaCardTest : public GuiTest {
protected:
    // The known type is seeded and the simulated token placed in the bed's reader before the card
    // with kAtr goes in.
    void SetUp() override
    {
        if (!bed.Available())
            GTEST_SKIP() << bed.Problem();
        ClearMachineState();
        SeedMachineHive(KnownCardType(kCards, true));
        Sim("clear");
        Sim("add-reader '" + bed.ReaderName() + "'");
        Sim("create 4A43 --unknown --model 19C10400000D0000 --insert '" + bed.ReaderName() + "'");
        ASSERT_TRUE(bed.InsertCard(kAtr));
        CFeatureRegistry::Instance().Clear();
        RegisterUnknownJavaCardCommand(CFeatureRegistry::Instance());
    }

    void TearDown() override
    {
        // Nothing was inserted when the bed is missing, so nothing is removed.
        if (!bed.Available())
            return;
        bed.RemoveCard();
        CFeatureRegistry::Instance().Clear();
    }

    // The program, ready, with the unknown token listed.
    void Start()
    {
        // ASSERTs inside a helper end only the helper, so callers wrap Start in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(app->OnInit());
        ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(TokenList(app), "Unknown Token", "present"); }));
        ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady(); }));
    }

    CPcscTestBed& bed = CPcscTestBed::Shared();
    TrevaloUnderTest app;
};

// Applies the settings under the name through the main window's command; the title of the box
// that ended it. With a holder, another process holds the store from the name's entry on.
std::string ApplyThroughTheCommand(TrevaloUnderTest& app, const wxString& name, std::optional<HeldStore>* held)
{
    // Inner wxTEST_DIALOG expectations run inside the outer dialog's driver. The name entry is
    // answered, then the message, and finally OK closes the main dialog.
    std::string title, text;
    wxCommandEvent run(wxEVT_MENU, ID_CMD_QUERY_UNKNOWN_TOKEN);
    wxTEST_DIALOG(app->GetMainWindow()->ProcessWindowEvent(run),
                  DriveDialog<CUnknownJavaCardDialog>([&](CUnknownJavaCardDialog& dialog) {
                      TickCopyFromKnownCard(dialog);
                      wxTEST_DIALOG(Click(FindControl<wxButton>(&dialog, ID_APPLY_SETTINGS)),
                                    ExpectDialog<wxTextEntryDialog>([&](wxTextEntryDialog& entry) {
                                        // The store is held only once the name entry appears,
                                        // after the dialog opened and the card was identified, so
                                        // only the work that follows meets the hold.
                                        if (held) {
                                            const std::vector<std::string> files {"readers", "tokens/34413433.token"};
                                            EXPECT_TRUE(held->emplace().Hold(files));
                                        }
                                        entry.SetValue(name);
                                        return wxID_OK;
                                    }),
                                    Message(title, text));
                      Click(FindControl<wxButton>(&dialog, wxID_OK));
                  }));
    return title;
}

TEST_F(RegisterUnknownJavaCardTest, AppliedSettingsMakeTheTokenKnown)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(ApplyThroughTheCommand(app, "Registered card", nullptr), "Information");
    // The type is written under the token's model string, and the token then lists as a blank,
    // uninitialised token.
    EXPECT_EQ(ValuesOf(kCards + "\\19C10400000D0000")["Name"], Value(REG_SZ, Sz("Registered card")));
    EXPECT_TRUE(RunEventLoopUntil([&] { return HasRow(TokenList(app), "Blank Token", "uninitialised"); }));
    CloseAndExit(app);
}

// Another program holds the card in a transaction as the settings are applied: the card's ATR is
// read with the window answering, and the registration goes on once the transaction has ended.
TEST_F(RegisterUnknownJavaCardTest, TheAtrIsReadWithTheWindowAnsweringWhileAnotherProgramHoldsTheCard)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::optional<HeldCard> held;
    held.emplace(bed.ReaderName());
    ASSERT_TRUE(held->Held());
    EXPECT_EQ(ApplyThroughTheCommand(app, "Registered card", nullptr), "Information");
    EXPECT_TRUE(held->ReleasedByTheTimer());
    // The card hold is released before the registry is read back.
    held.reset();
    EXPECT_EQ(ValuesOf(kCards + "\\19C10400000D0000")["Name"], Value(REG_SZ, Sz("Registered card")));
    CloseAndExit(app);
}

// The token is read again, as a card type now known, while another process holds the store: the
// window answers meanwhile.
TEST_F(RegisterUnknownJavaCardTest, TheTokenIsReadAgainWhileAnotherProcessHoldsTheStoreWithTheWindowAnswering)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::optional<HeldStore> held;
    EXPECT_EQ(ApplyThroughTheCommand(app, "Registered card", &held), "Information");
    // held is set only if the name entry's callback ran, so this also proves the entry was shown.
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->AnsweredBehindTheBox());
    EXPECT_TRUE(RunEventLoopUntil([&] { return HasRow(TokenList(app), "Blank Token", "uninitialised"); }));
    CloseAndExit(app);
}

}  // namespace
