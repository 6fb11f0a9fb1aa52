/*
 * Tests the ini installer: which mode and text its dialog shows, how install and uninstall rewrite
 * Entrust.ini, and how files it must not change are refused with a reason. The fixture empties and
 * rebuilds the folder from WindowsDirectory() and its system32 subfolder before each test. After
 * each test it restores the folder's mode and removes it, which is why a test may leave the folder
 * read-only. ShowAndClose records the dialog's first state and closes it, while Act presses the
 * action button and gathers the text of the box that follows. Expected file contents are compared
 * byte for byte, line ends and byte-order marks included. The last two tests drive CIni directly:
 * its reading rules and edits that leave a file unchanged.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/stattext.h>

#include "integration/Ini.h"
#include "integration/Vantrosk.h"
#include "integration/VantroskDialog.h"
#include "shell/MessageDialog.h"
#include "testing/GuiTest.h"
#include "testing/TempRoots.h"
#include "testing/WriteLimit.h"

namespace {

using namespace testing_support;

class EntrustInstallerTest : public testing_support::GuiTest {
protected:
    void SetUp() override
    {
        // Removing first clears anything left by an earlier test. ModeAndTextFollowTheEntries
        // calls SetUp again for each case to start from an empty folder.
        std::filesystem::remove_all(WindowsFolder());
        std::filesystem::create_directories(WindowsFolder() + "/system32");
    }
    void TearDown() override
    {
        // A test sets the folder to 0555, and removing the entries inside needs write permission
        // on the folder, so the mode is restored before remove_all.
        chmod(WindowsFolder().c_str(), 0755);
        std::filesystem::remove_all(WindowsFolder());
    }

    static std::string WindowsFolder() { return std::string(WindowsDirectory().utf8_str()); }
    static std::string IniFile() { return WindowsFolder() + "/Entrust.ini"; }
    // The module name is upper case, and the "small letters" case shows that a lower-case entry is
    // not taken for it.
    static std::string ModuleFile() { return WindowsFolder() + "/system32/BRELVANTO.DLL"; }
    static void WriteIni(const std::string& text) { ASSERT_TRUE(testing_support::WriteTextFile(IniFile(), text)); }
    static void WriteModule() { ASSERT_TRUE(testing_support::WriteTextFile(ModuleFile(), "module")); }

    // What the dialog shows before anyone acts, answered with Close.
    struct Shown {
        bool install = false;
        bool actionEnabled = false;
        wxString text;
    };
    static Shown ShowAndClose(bool quiet)
    {
        Shown shown;
        CVantrosk vantrosk;
        // A single expectation returning wxID_OK closes the dialog untouched, so the state
        // captured is the one shown before any action.
        wxTEST_DIALOG(RunVantrosk(vantrosk, nullptr, quiet), ExpectDialog<CVantroskDialog>([&shown](CVantroskDialog& dialog) {
                          shown.install = dialog.IsInstallMode();
                          shown.actionEnabled = FindControl<wxButton>(&dialog, CVantroskDialog::ID_ACTION)->IsEnabled();
                          shown.text = UnwrappedText(*FindControlByName<wxStaticText>(&dialog, "text"));
                          return wxID_OK;
                      }));
        return shown;
    }

    // Runs the installer and presses its action button; the message that follows is answered.
    static wxString Act(const wxString& expectedCaption)
    {
        wxString message;
        CVantrosk vantrosk;
        // The driver runs while the installer is open and the answer handles the box that follows.
        // wxTEST_DIALOG needs them in that order.
        auto press = DriveDialog<CVantroskDialog>([](CVantroskDialog& dialog) {
            Click(FindControl<wxButton>(&dialog, CVantroskDialog::ID_ACTION));
        });
        auto answer = ExpectDialog<CMessageDialog>([&message, expectedCaption](CMessageDialog& box) {
            EXPECT_EQ(box.GetTitle(), expectedCaption);
            // The box may split its message across several labels, so all of them are joined into
            // the returned text.
            for (wxStaticText* label : FindControls<wxStaticText>(&box))
                message += UnwrappedText(*label);
            return wxID_OK;
        });
        wxTEST_DIALOG(RunVantrosk(vantrosk, nullptr, false), press, answer);
        return message;
    }
};

TEST_F(EntrustInstallerTest, QuietWithoutEntrustShowsNothing)
{
    CVantrosk vantrosk;
    // With no ini file, the quiet run returns without a dialog and must not create the file.
    RunVantrosk(vantrosk, nullptr, true);
    EXPECT_FALSE(std::filesystem::exists(IniFile()));
}

TEST_F(EntrustInstallerTest, ModeAndTextFollowTheEntries)
{
    const struct {
        const char* name;
        // Fields in order: the case name, the ini text or null for no file, whether the module
        // file exists, the expected install mode, whether the action is enabled, and the text the
        // dialog must start with.
        const char* ini;  // null: no Entrust.ini
        bool module;
        bool install;
        bool actionEnabled;
        const char* text;
    } cases[] = {
        {"no Entrust", nullptr, true, true, false, "Unable to find Entrust."},
        {"no module", "[Entrust Settings]\n", false, true, false, "Unable to find Kestrova."},
        {"only the NT entry", "[Entrust Settings]\nCryptokiLibraryNT=C:\\other.dll\n", true, true, true,
         "Please press the Install button to install Kestrova in Entrust."},
        {"one names our module", "[Entrust Settings]\nCryptokiLibraryNT=/x/BRELVANTO.DLL\nCryptokiLibrary95=/y/other.so\n",
         true, false, true, "Kestrova is already installed."},
        {"small letters are another library",
         "[Entrust Settings]\nCryptokiLibraryNT=/x/brelvanto.dll\nCryptokiLibrary95=/x/brelvanto.dll\n", true, true, true,
         "A Cryptoki library is already installed."},
        {"empty entries exist", "[Entrust Settings]\nCryptokiLibraryNT=\nCryptokiLibrary95=\n", true, true, true,
         "A Cryptoki library is already installed."},
        {"our module in a folder named in Latin-1",
         "[Entrust Settings]\nCryptokiLibraryNT=/x/Jos\xE9/BRELVANTO.DLL\nCryptokiLibrary95=/x/Jos\xE9/BRELVANTO.DLL\n", true,
         false, true, "Kestrova is already installed."},
        {"byte-order mark before the group",
         "\xEF\xBB\xBF[Entrust Settings]\nCryptokiLibraryNT=/x/BRELVANTO.DLL\nCryptokiLibrary95=/x/BRELVANTO.DLL\n", true,
         false, true, "Kestrova is already installed."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The fixture runs SetUp only once per test, so the folder is reset by hand and each case
        // starts with no ini and no module.
        SetUp();
        if (test.ini)
            WriteIni(test.ini);
        if (test.module)
            WriteModule();
        const Shown shown = ShowAndClose(false);
        EXPECT_EQ(shown.install, test.install);
        EXPECT_EQ(shown.actionEnabled, test.actionEnabled);
        // StartsWith allows further text after the expected opening sentence.
        EXPECT_TRUE(shown.text.StartsWith(test.text)) << shown.text;
    }
}

TEST_F(EntrustInstallerTest, MissingModuleIsShownInQuietModeToo)
{
    WriteIni("[Entrust Settings]\n");
    // Unlike a missing ini, which shows nothing in quiet mode, a missing module is reported even
    // quietly.
    EXPECT_TRUE(ShowAndClose(true).text.StartsWith("Unable to find Kestrova."));
}

TEST_F(EntrustInstallerTest, InstallWritesBothEntriesAndResetsFipsModeKeepingEveryOtherLine)
{
    // The module is written once. Each case overwrites the ini, and Act installs again every time.
    WriteModule();
    const struct {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"FIPS mode set", "; Entrust\r\n[Entrust Settings]\r\nUser=me\r\n[FIPS Mode]\r\nFIPSMode=1\r\n",
         "; Entrust\r\n[Entrust Settings]\r\nUser=me\r\nCryptokiLibrary95=@\r\nCryptokiLibraryNT=@\r\n[FIPS Mode]\r\nFIPSMode=0\r\n"},
        {"no FIPS section gains none", "[Entrust Settings]\r\nCryptokiLibraryNT=C:\\old.dll\r\n",
         "[Entrust Settings]\r\nCryptokiLibraryNT=@\r\nCryptokiLibrary95=@\r\n"},
        {"byte-order mark kept, its group not doubled", "\xEF\xBB\xBF[Entrust Settings]\r\nUser=me\r\n",
         "\xEF\xBB\xBF[Entrust Settings]\r\nUser=me\r\nCryptokiLibrary95=@\r\nCryptokiLibraryNT=@\r\n"},
        {"empty FIPS mode stays", "[FIPS Mode]\nFIPSMode=\n", "[FIPS Mode]\nFIPSMode=\n[Entrust Settings]\nCryptokiLibrary95=@\nCryptokiLibraryNT=@\n"},
        {"lone CR line ends", "; Entrust\r[Entrust Settings]\rCryptokiLibraryNT=C:\\old.dll\rUser=me\r[FIPS Mode]\rFIPSMode=1\r",
         "; Entrust\r[Entrust Settings]\rCryptokiLibraryNT=@\rUser=me\rCryptokiLibrary95=@\r[FIPS Mode]\rFIPSMode=0\r"},
        {"mixed line ends, each kept, the comment too",
         "[Entrust Settings]\r\nCryptokiLibraryNT=C:\\other.dll\r; comment k\xC3\xA9pt\r\nUser=me\n[FIPS Mode]\nFIPSMode=1\n",
         "[Entrust Settings]\r\nCryptokiLibraryNT=@\r; comment k\xC3\xA9pt\r\nUser=me\nCryptokiLibrary95=@\r\n[FIPS Mode]\nFIPSMode=0\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        WriteIni(test.before);
        EXPECT_EQ(Act("Information"), "Kestrova was successfully installed in Entrust!");
        wxString expected = wxString::FromUTF8(test.after);
        // Puts the real module path where the expected text holds "@" before comparing it with the
        // file.
        expected.Replace("@", wxString::FromUTF8(ModuleFile()));
        EXPECT_EQ(wxString::FromUTF8(testing_support::ReadTextFile(IniFile())), expected);
    }
}

TEST_F(EntrustInstallerTest, UninstallRemovesBothEntriesAndNothingElse)
{
    WriteModule();
    WriteIni("[Entrust Settings]\nCryptokiLibraryNT=" + ModuleFile() + "\nUser=me\nCryptokiLibrary95=" + ModuleFile()
             + "\n[FIPS Mode]\nFIPSMode=0\n");
    EXPECT_EQ(Act("Information"), "Kestrova was successfully uninstalled from Entrust!");
    // Both library lines are removed and every other line, FIPSMode=0 included, stays in order.
    EXPECT_EQ(testing_support::ReadTextFile(IniFile()), "[Entrust Settings]\nUser=me\n[FIPS Mode]\nFIPSMode=0\n");
}

TEST_F(EntrustInstallerTest, UnwritableEntrustIniShowsTheErrorAndKeepsTheFile)
{
    WriteModule();
    const std::string before = "[Entrust Settings]\nUser=me\n";
    WriteIni(before);
    // A user cannot write the Windows folder; the superuser can, so for it no file may grow.
    chmod(WindowsFolder().c_str(), 0555);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const bool superuser = geteuid() == 0;
    if (superuser) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    const wxString message = Act("Error");
    // The limit is restored right after the action, so the reads below are not affected by it.
    if (superuser)
        setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(message.StartsWith("Kestrova could not be installed in Entrust.")) << message;
    EXPECT_TRUE(ShowsPartAsWrapped(message, wxString::FromUTF8(IniFile()))) << message;
    EXPECT_EQ(testing_support::ReadTextFile(IniFile()), before);
    // Exactly two entries, system32 and Entrust.ini, remain, so no partly written new file was
    // left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(WindowsFolder()), std::filesystem::directory_iterator()), 2);
}

// A full disk that lets the file grow by one library line but not by both: the install is one
// write, so the file keeps its old text whole and the box says it could not be installed.
TEST_F(EntrustInstallerTest, InstallThatDoesNotFitLeavesTheOldFileWhole)
{
    WriteModule();
    const std::string before = "[Entrust Settings]\r\nCryptokiLibraryNT=C:\\old\\other.dll\r\n[FIPS Mode]\r\nFIPSMode=1\r\n";
    WriteIni(before);
    // One line is the 20 bytes of "CryptokiLibrary95=\r\n" plus the module path. With a 40-byte
    // path the limit allows 60 more bytes, but the install needs 84: 60 for the new line and 24
    // more for replacing the 16-byte old NT value.
    const size_t oneLine = std::string("CryptokiLibrary95=\r\n").size() + ModuleFile().size();
    wxString message;
    {
        // The limit holds only inside this block, so reading the file afterwards is not
        // constrained.
        const testing_support::WriteLimit full(before.size() + oneLine);
        message = Act("Error");
    }
    EXPECT_TRUE(message.StartsWith("Kestrova could not be installed in Entrust.")) << message;
    EXPECT_TRUE(message.Contains("File too large")) << message;
    EXPECT_EQ(testing_support::ReadTextFile(IniFile()), before);
}

// The text in UTF-16 with its byte-order mark, as Windows' editors save it; each character of
// the text below is one code unit.
std::string Utf16WithMark(const wxString& text, bool bigEndian)
{
    std::string bytes;
    // Each character is cut to 16 bits, which is why the text must consist of single code units.
    // Big-endian writes the high byte first, so 'A' becomes 00 41 there and 41 00 in
    // little-endian.
    for (const wxUniChar c : L"\uFEFF" + text) {
        const auto unit = static_cast<uint16_t>(c.GetValue());
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST_F(EntrustInstallerTest, Utf16FileIsChangedInUtf16AndComesBackByteForByte)
{
    WriteModule();
    const wxString before = wxString::FromUTF8("; Entrust\r\n[Entrust Settings]\r\nUser=Jos\xC3\xA9\r\n");
    // The expected installed text appends 95 then NT with CRLF, since the original has neither
    // entry.
    const wxString installed = before + "CryptokiLibrary95=" + wxString::FromUTF8(ModuleFile()) + "\r\nCryptokiLibraryNT="
        + wxString::FromUTF8(ModuleFile()) + "\r\n";
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const std::string original = Utf16WithMark(before, bigEndian);
        WriteIni(original);
        // Installing keeps the file in UTF-16 with the same mark and byte order.
        EXPECT_EQ(Act("Information"), "Kestrova was successfully installed in Entrust!");
        EXPECT_EQ(testing_support::ReadTextFile(IniFile()), Utf16WithMark(installed, bigEndian));
        EXPECT_TRUE(ShowAndClose(false).text.StartsWith("Kestrova is already installed."));
        EXPECT_EQ(Act("Information"), "Kestrova was successfully uninstalled from Entrust!");
        // Uninstalling returns the file to exactly the bytes it had before the install.
        EXPECT_EQ(testing_support::ReadTextFile(IniFile()), original);
    }
}

// The text in UTF-32 behind its byte-order mark.
std::string Utf32WithMark(const wxString& text, bool bigEndian)
{
    std::string bytes;
    for (const wxUniChar c : L"\uFEFF" + text) {
        std::string unit(4, '\0');
        for (int k = 0; k < 4; ++k)
            unit[bigEndian ? 3 - k : k] = static_cast<char>((c.GetValue() >> (8 * k)) & 0xFF);
        bytes += unit;
    }
    return bytes;
}

const char kOldLibrary[] = "[Entrust Settings]\r\nCryptokiLibraryNT=C:\\old.dll\r\nCryptokiLibrary95=C:\\old.dll\r\n";
// The same text as kOldLibrary with lone CR line ends, used for an encoding case and for the
// stray-mark cases.
const char kOldLibraryLoneCr[] = "[Entrust Settings]\rCryptokiLibraryNT=C:\\old.dll\rCryptokiLibrary95=C:\\old.dll\r";

// UTF-8 with or without its mark, and UTF-16 behind either mark, are edited in the encoding
// they are in: the old library is replaced, every other byte stays.
TEST_F(EntrustInstallerTest, FileIsChangedInTheEncodingItIsIn)
{
    WriteModule();
    const wxString module = wxString::FromUTF8(ModuleFile());
    // Both entries already exist, so each is replaced in place and NT stays before 95.
    const wxString installed = wxString("[Entrust Settings]\r\nCryptokiLibraryNT=") + module + "\r\nCryptokiLibrary95=" + module + "\r\n";
    wxString installedLoneCr = installed;
    installedLoneCr.Replace("\r\n", "\r");
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"UTF-8", kOldLibrary, std::string(installed.utf8_str())},
        {"UTF-8 with its mark", std::string("\xEF\xBB\xBF") + kOldLibrary, "\xEF\xBB\xBF" + std::string(installed.utf8_str())},
        {"UTF-16LE", Utf16WithMark(kOldLibrary, false), Utf16WithMark(installed, false)},
        {"UTF-16BE", Utf16WithMark(kOldLibrary, true), Utf16WithMark(installed, true)},
        {"UTF-16LE with lone CR line ends", Utf16WithMark(kOldLibraryLoneCr, false), Utf16WithMark(installedLoneCr, false)},
        {"UTF-16LE of a character beyond the first plane", Utf16WithMark(kOldLibrary, false) + std::string("=\0\x3D\xD8\x00\xDE", 6),
         Utf16WithMark(installed, false) + std::string("=\0\x3D\xD8\x00\xDE", 6)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        WriteIni(test.before);
        // Before the install, the old entries make the dialog report another library.
        EXPECT_TRUE(ShowAndClose(false).text.StartsWith("A Cryptoki library is already installed."));
        EXPECT_EQ(Act("Information"), "Kestrova was successfully installed in Entrust!");
        EXPECT_EQ(testing_support::ReadTextFile(IniFile()), test.after);
    }
}

// A file marked read-only is left as it is, also by the superuser, and the box says why.
TEST_F(EntrustInstallerTest, FileMarkedReadOnlyIsLeftAsItIsAndTheBoxSaysSo)
{
    WriteModule();
    WriteIni(kOldLibrary);
    // Mode 0444 lets no one write. The installer refuses on the mode itself, so even the superuser
    // leaves the file alone.
    ASSERT_EQ(chmod(IniFile().c_str(), 0444), 0);
    const wxString message = Act("Error");
    EXPECT_TRUE(message.StartsWith("Kestrova could not be installed in Entrust.")) << message;
    EXPECT_TRUE(message.Contains("Reason: read-only (its mode lets no one write it), so it is left as it is."))
        << message;
    EXPECT_EQ(testing_support::ReadTextFile(IniFile()), kOldLibrary);
}

// Entrust's own account reads its file: an install keeps the file's owner, group and mode.
TEST_F(EntrustInstallerTest, InstallKeepsTheOwnerGroupAndModeOfTheFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's file to another account";
    WriteModule();
    WriteIni(kOldLibrary);
    // The owner and group ids are simply ones the test process does not have, so keeping them
    // proves the new file was given the old owner.
    ASSERT_EQ(chown(IniFile().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(IniFile().c_str(), 0640), 0);
    EXPECT_EQ(Act("Information"), "Kestrova was successfully installed in Entrust!");
    struct stat after {};
    ASSERT_EQ(stat(IniFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    // The 07777 mask also compares the setuid, setgid and sticky bits, so none may appear or
    // vanish.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_TRUE(testing_support::ReadTextFile(IniFile()).find("BRELVANTO.DLL") != std::string::npos);
}

// An account that may not give a new file the old one's owner leaves the file as it was, and
// says why.
TEST_F(EntrustInstallerTest, FileOfAnotherAccountIsLeftAsItWasWithItsReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's file to another account and become another";
    WriteIni(kOldLibrary);
    ASSERT_EQ(chown(IniFile().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(IniFile().c_str(), 0666), 0);
    // The file at 0666 and the folder at 0777 let the child read the file and create a new one.
    // The only thing it cannot do is give the new file the old owner.
    ASSERT_EQ(chmod(WindowsFolder().c_str(), 0777), 0);
    const pid_t child = fork();
    // The child exits with 2 if it cannot drop to the other account, with 0 if the write is
    // refused with the expected problem, and with 1 otherwise. _exit keeps the child from running
    // the test framework's exit code.
    if (child == 0) {
        // From inside the folder: the test's home above it is root's alone.
        if (chdir(WindowsFolder().c_str()) != 0 || setgid(54321) != 0 || setuid(54321) != 0)
            _exit(2);
        CIni ini("Entrust.ini");
        const bool written = ini.Write("Entrust Settings", "CryptokiLibraryNT", "x");
        // Write must return false and Problem must hold the reason text.
        _exit(!written && ini.Problem() ==
                              "it belongs to an owner or group that a new file written by this program could not keep"
                  ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(testing_support::ReadTextFile(IniFile()), kOldLibrary);
    struct stat after {};
    ASSERT_EQ(stat(IniFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 65534u);
    // Two entries, system32 and Entrust.ini, show that the refused write left no new file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(WindowsFolder()), std::filesystem::directory_iterator()), 2);
}

TEST_F(EntrustInstallerTest, FileThatCannotBeChangedIsNamedWithItsReasonAndKeptFromMenuAndQuietMode)
{
    namespace fs = std::filesystem;
    WriteModule();
    // sizeof counts the terminating NUL, so when it is even the text length is odd and a newline
    // is added. The bytes after the mark then pair into whole 16-bit units, and the rejection
    // rests on their content, not on an odd length.
    const std::string strayMarkText = std::string(kOldLibrary) + (sizeof(kOldLibrary) % 2 == 0 ? "\n" : "");
    // Raw UTF-16LE bytes after a valid group line, as the case names describe. The file is
    // rejected by its content, not its mark or length.
    const std::string unpairedHigh = Utf16WithMark("[Entrust Settings]\r\n", false) + std::string("\x00\xD8=\0", 4);
    const std::string unpairedLow = Utf16WithMark("[Entrust Settings]\r\n", false) + std::string("=\0\x00\xDC", 4);
    const struct {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"FIFO", [] { mkfifo(IniFile().c_str(), 0644); }, "it is not a regular file"},
        {"link to /dev/zero", [] { fs::create_symlink("/dev/zero", IniFile()); }, "it is not a regular file"},
        {"folder", [] { fs::create_directories(IniFile()); }, "it is not a regular file"},
        {"50 MB",
         [] {
             // 50u << 20 is 52,428,800 bytes, well over the 8 MB limit named in the reason.
             WriteIni("[Entrust Settings]\n");
             fs::resize_file(IniFile(), 50u << 20);
         },
         "it is larger than 8 MB"},
        {"UTF-16 without its mark", [] { WriteIni(std::string("[\0E\0]\0\n\0", 8)); },
         "its text is neither UTF-8 nor UTF-16 with a byte-order mark"},
        {"UTF-16 cut in the middle of a character", [] { WriteIni(std::string("\xFF\xFE[\0E\0]", 7)); },
         "its text is neither UTF-8 nor UTF-16 with a byte-order mark"},
        {"UTF-32LE", [] { WriteIni(Utf32WithMark(kOldLibrary, false)); },
         "its text is neither UTF-8 nor UTF-16 with a byte-order mark"},
        {"UTF-32BE", [] { WriteIni(Utf32WithMark(kOldLibrary, true)); },
         "its text is neither UTF-8 nor UTF-16 with a byte-order mark"},
        {"UTF-8 behind a stray little-endian mark", [&] { WriteIni("\xFF\xFE" + strayMarkText); },
         "its text is neither UTF-8 nor UTF-16 with a byte-order mark"},
        {"UTF-8 behind a stray big-endian mark", [&] { WriteIni("\xFE\xFF" + strayMarkText); },
         "its text is neither UTF-8 nor UTF-16 with a byte-order mark"},
        {"UTF-16 with a high surrogate alone", [&] { WriteIni(unpairedHigh); },
         "its text is neither UTF-8 nor UTF-16 with a byte-order mark"},
        {"UTF-16 with a low surrogate alone", [&] { WriteIni(unpairedLow); },
         "its text is neither UTF-8 nor UTF-16 with a byte-order mark"},
    };
    for (const auto& test : cases) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(test.name) + (quiet ? ", quiet" : ", menu"));
            // remove_all also clears the folder case, which plain remove could not delete if it
            // were not empty.
            fs::remove_all(IniFile());
            test.make();
            struct stat before {};
            // lstat describes the link itself rather than /dev/zero, so the checks below see
            // whether the entry at the path was replaced.
            lstat(IniFile().c_str(), &before);
            // Contents are read only from small regular files, so the FIFO, the device and the 50
            // MB file are never read.
            const std::string bytes = fs::is_regular_file(IniFile()) && before.st_size < 1024
                ? testing_support::ReadTextFile(IniFile()) : std::string();
            // Both menu and quiet runs must show the box, because the file cannot be used in
            // either.
            const Shown shown = ShowAndClose(quiet);
            EXPECT_TRUE(shown.text.StartsWith("Entrust's configuration file cannot be used:")) << shown.text;
            EXPECT_TRUE(ShowsPartAsWrapped(shown.text, wxString::FromUTF8(IniFile()))) << shown.text;
            EXPECT_TRUE(shown.text.Contains(wxString("Reason: ") + test.reason + ".")) << shown.text;
            EXPECT_FALSE(shown.actionEnabled);
            struct stat after {};
            lstat(IniFile().c_str(), &after);
            // The same inode and size show the entry was neither replaced nor truncated.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_size, before.st_size);
            if (!bytes.empty()) {
                EXPECT_EQ(testing_support::ReadTextFile(IniFile()), bytes);
            }
        }
    }
    fs::remove_all(IniFile());
}

TEST_F(EntrustInstallerTest, FileGrownTooLargeBeforeTheInstallIsReportedWithItsReason)
{
    WriteModule();
    WriteIni("[Entrust Settings]\n");
    wxString message;
    CVantrosk vantrosk;
    auto press = DriveDialog<CVantroskDialog>([](CVantroskDialog& dialog) {
        // The file grows while the dialog is already open, so the size must be checked again when
        // the button is pressed, not only when the dialog opens.
        std::filesystem::resize_file(IniFile(), 50u << 20);
        Click(FindControl<wxButton>(&dialog, CVantroskDialog::ID_ACTION));
    });
    auto answer = ExpectDialog<CMessageDialog>([&message](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Error");
        for (wxStaticText* label : FindControls<wxStaticText>(&box))
            message += label->GetLabel();
        return wxID_OK;
    });
    wxTEST_DIALOG(RunVantrosk(vantrosk, nullptr, false), press, answer);
    EXPECT_TRUE(message.StartsWith("Kestrova could not be installed in Entrust.")) << message;
    EXPECT_TRUE(message.Contains("Reason: it is larger than 8 MB.")) << message;
    EXPECT_EQ(std::filesystem::file_size(IniFile()), 50u << 20);
}

TEST(Ini, ProfileStringRules)
{
    testing_support::WriteTextFile(std::string(getenv("HOME")) + "/t.ini",
                                   "[Sec]\nquoted = \"a b\" \nlong=" + std::string(300, 'x') + "\nempty=\n");
    CIni ini(wxString::FromUTF8(std::string(getenv("HOME")) + "/t.ini"));
    wxString value;
    // Group and key names match regardless of case. The quotes and the surrounding spaces are
    // removed from the value.
    EXPECT_TRUE(ini.Read("SEC", "Quoted", "magic", value));
    EXPECT_EQ(value, "a b");
    EXPECT_TRUE(ini.Read("sec", "long", "magic", value));
    // The 300-character value comes back cut to 254 characters.
    EXPECT_EQ(value.length(), 254u);
    // The empty entry makes Read return false and yields an empty value, not the default.
    EXPECT_FALSE(ini.Read("sec", "empty", "magic", value));
    EXPECT_EQ(value, "");
    // A missing key returns true with the default.
    EXPECT_TRUE(ini.Read("sec", "missing", "magic", value));
    EXPECT_EQ(value, "magic");
    EXPECT_FALSE(ini.HasValue("sec", "empty"));
    EXPECT_TRUE(ini.HasValue("sec", "quoted"));
    // Deleting a key that does not exist still reports success.
    EXPECT_TRUE(ini.Delete("sec", "missing"));
}

// Edits that alter nothing write nothing: a missing file is not made, a file keeps its inode.
TEST(Ini, ChangeThatAltersNothingWritesNothing)
{
    using Kind = CIni::Edit::Kind;
    const std::string path = std::string(getenv("HOME")) + "/nothing.ini";
    // The three edits are: delete an absent key, set "empty" only where it has a value, and set a
    // key in a group that does not exist. None of them alters the text.
    const std::vector<CIni::Edit> edits{{Kind::Delete, "S", "gone", ""}, {Kind::SetWhereValue, "S", "empty", "0"},
                                        {Kind::SetWhereValue, "T", "missing", "0"}};
    std::filesystem::remove(path);
    CIni ini(wxString::FromUTF8(path));
    // With no file present, Change succeeds without creating one.
    EXPECT_TRUE(ini.Change(edits));
    EXPECT_FALSE(std::filesystem::exists(path));
    // A quoted empty value counts as no value, so SetWhereValue leaves it as it is.
    const std::string text = "[S]\nempty=\"\"\n";
    ASSERT_TRUE(testing_support::WriteTextFile(path, text));
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_TRUE(ini.Change(edits));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The same inode shows the file was not rewritten, not even with identical bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(testing_support::ReadTextFile(path), text);
    std::filesystem::remove(path);
}

}  // namespace
