#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/RegistryHiveText.h"
#include "platform/RegistryNode.h"
#include "platform/TextEncoding.h"
#include "testing/RegistryFixture.h"
#include "testing/TempRoots.h"

using namespace platform;
using namespace registry_test;

namespace {

class RegistryFiles : public RegistryTest {
protected:
    static std::string Export(const std::wstring& path, RegFileFormat format = RegFileFormat::Version5)
    {
        std::string text;
        EXPECT_EQ(RegistryExportText(path, format, &text), 0u);
        return text;
    }

    static uint32_t Import(const std::string& text, std::string* error = nullptr)
    {
        return RegistryImportText(text, error);
    }
};

// A file in the canonical form comes back byte for byte: every value form, escapes, wrapped
// hex data, empty keys and the default value.
TEST_F(RegistryFiles, CanonicalFileSurvivesImportAndExport)
{
    const std::string file =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Holvenar]\n"
        "@=\"Default\"\n"
        "\"Path\"=\"C:\\\\Program Files\\\\Kestrova\"\n"
        "\"Quote \\\"q\\\"\"=\"caf\xC3\xA9 \xE2\x82\xAC\"\n"
        "\"Count\"=dword:0000002a\n"
        "\"Empty\"=\"\"\n"
        "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
        "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
        "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
        "\"Big\"=hex(b):01,02,03,04,05,06,07,08\n"
        "\"None\"=hex(0):\n"
        "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
        "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\n"
        "  2f,30\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Holvenar\\Empty Key]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Holvenar\\Kestrova]\n"
        "\"ShortNumber\"=hex(4):34,12\n"
        "\n";
    std::string error;
    ASSERT_EQ(Import(file, &error), 0u) << error;
    EXPECT_EQ(Export(L"HKLM\\software\\holvenar"), file);

    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Holvenar", kRead, &key), 0u);
    uint32_t type = 0;
    EXPECT_EQ(ReadValue(key, L"Count", &type), (std::vector<uint8_t>{42, 0, 0, 0}));
    EXPECT_EQ(type, kRegistryDword);
    EXPECT_EQ(ReadValue(key, L"Quote \"q\""), Sz(L"caf\u00e9 \u20ac"));
    EXPECT_EQ(ReadValue(key, L"Blob").size(), 49u);
    EXPECT_EQ(ReadValue(key, L""), Sz(L"Default"));
    RegistryCloseKey(key);
}

TEST_F(RegistryFiles, ImportAppliesRemovalsAndReachesEveryHive)
{
    std::wstring user;
    ASSERT_TRUE(WideFromUtf8(UserName(), user));
    ASSERT_EQ(Import("REGEDIT4\r\n\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone\\Child]\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Stay]\r\n"
                     "\"a\"=\"1\"\r\n"
                     "\"b\"=\"2\"\r\n"
                     "[HKCU\\Software\\Mine]\r\n"
                     "[HKU\\.DEFAULT\\Software\\Cache]\r\n"),
              0u);
    std::string error;
    ASSERT_EQ(Import("Windows Registry Editor Version 5.00\n\n"
                     "; comments are skipped\n"
                     "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Stay]\n"
                     "\"a\"=-\n"
                     "[HKEY_USERS\\" + Utf8FromWide(user) + "\\Software\\Also]\n",
                     &error),
              0u)
        << error;
    EXPECT_EQ(Export(L"HKEY_LOCAL_MACHINE\\SOFTWARE"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Stay]\n\"b\"=\"2\"\n\n");
    EXPECT_EQ(Export(L"HKEY_CURRENT_USER\\Software"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Also]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Mine]\n\n");
    EXPECT_NE(Export(L"HKEY_USERS\\.DEFAULT").find("[HKEY_USERS\\.DEFAULT\\Software\\Cache]"), std::string::npos);
}

// A file to import may end its lines in LF, CRLF or a lone CR, or mix them: each ends a line,
// also inside hex data continued on the next line.
TEST_F(RegistryFiles, ImportTakesEveryKindOfLineEnd)
{
    const std::vector<std::vector<const char*>> files = {
        {"\n"}, {"\r\n"}, {"\r"}, {"\r", "\r\n", "\n"}, {"\n", "\r"},
    };
    const char* const lines[] = {
        "Windows Registry Editor Version 5.00", "", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ends\\Gone]", "; a comment",
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Ends\\Gone]", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ends]", "\"a\"=\"1\"",
        "\"h\"=hex:01,02,\\", "  03", "\"n\"=dword:00000007",
    };
    for (const auto& ends : files) {
        RemoveHives();
        std::string text;
        for (size_t i = 0; i < std::size(lines); ++i)
            text += std::string(lines[i]) + ends[i % ends.size()];
        SCOPED_TRACE(text);
        std::string error;
        ASSERT_EQ(Import(text, &error), 0u) << error;
        EXPECT_EQ(Export(L"HKLM\\SOFTWARE\\Ends"), "Windows Registry Editor Version 5.00\n\n"
                                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ends]\n"
                                                    "\"a\"=\"1\"\n\"h\"=hex:01,02,03\n\"n\"=dword:00000007\n\n");
    }
}

// An old-format export holds the text types as narrow text; importing it gives back the
// same values.
TEST_F(RegistryFiles, OldFormatRoundTrip)
{
    RegHandle key = CreateKey(kRegistryMachineRoot, L"SOFTWARE\\Cards\\JC");
    SetValue(key, L"Name", kRegistryString, Sz(L"Java Card \u00e9"));
    SetValue(key, L"Expand", kRegistryExpandString, Sz(L"%SystemRoot%"));
    SetValue(key, L"ATR", kRegistryBinary, {0x3B, 0xFE});
    SetValue(key, L"Flags", kRegistryDword, {1, 0, 0, 0});
    RegistryCloseKey(key);

    const std::string exported = Export(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Cards", RegFileFormat::Version4);
    EXPECT_EQ(exported,
              "REGEDIT4\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Cards]\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Cards\\JC]\n"
              "\"Name\"=\"Java Card \xC3\xA9\"\n"
              "\"Expand\"=hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,00\n"
              "\"ATR\"=hex:3b,fe\n"
              "\"Flags\"=dword:00000001\n\n");
    ASSERT_EQ(RegistryDeleteKey(kRegistryMachineRoot, L"SOFTWARE\\Cards\\JC", 0), 0u);
    ASSERT_EQ(Import(exported), 0u);
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Cards\\JC", kRead, &key), 0u);
    EXPECT_EQ(ReadValue(key, L"Expand"), Sz(L"%SystemRoot%"));
    EXPECT_EQ(ReadValue(key, L"Name"), Sz(L"Java Card \u00e9"));
    RegistryCloseKey(key);
}

TEST_F(RegistryFiles, Utf16FileWithByteOrderMarkIsRead)
{
    const std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\W]\r\n"
                              L"\"Name\"=\"\u00fcber\"\r\n";
    const std::vector<uint8_t> bytes = Utf16LeFromWide(text);
    std::string file = "\xFF\xFE";
    file.append(bytes.begin(), bytes.end());
    ASSERT_EQ(Import(file), 0u);
    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\W", kRead, &key), 0u);
    EXPECT_EQ(ReadValue(key, L"Name"), Sz(L"\u00fcber"));
    RegistryCloseKey(key);
}

// A faulty file changes nothing, however far its good part goes, and names the line at fault.
TEST_F(RegistryFiles, FaultyFilesChangeNothing)
{
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"", "line 1"},
        {"REGEDIT5\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n", "line 1"},
        {"REGEDIT4\n\"v\"=\"1\"\n", "line 2"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"v\"=dword:123456789\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"v\"=hex:1,zz\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"v\"=\"open\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"v\" \"1\"\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\n", "line 2"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\nstray text\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n[HKEY_CLASSES_ROOT\\B]\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n[HKEY_USERS\\S-1-5-18\\B]\n", "line 3"},
        // Cut inside continued hex data: never taken as a shorter value.
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"v\"=hex:01,02,\\\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"v\"=hex:01,02,\\", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"v\"=hex(3):01,\\\n  02,\\\n\n\"w\"=\"x\"\n", "line 3"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Import(c.text, &error), kRegistryInvalidParameter) << c.text;
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << " gave " << error;
        RegHandle key = nullptr;
        EXPECT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\A", kRead, &key), kRegistryNotFound) << c.text;
    }
}

// A hive that an administrator damaged by hand, or that was cut inside continued hex data,
// keeps serving what it holds before the damage, and is never written over.
TEST_F(RegistryFiles, DamagedHiveIsReadButNotWritten)
{
    const std::string good = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\n\"v\"=dword:00000007\n\n";
    for (const std::string damage : {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\n\"w\"=what is this\n",
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\n\"w\"=hex:01,02,\\\n"}) {
        SCOPED_TRACE(damage);
        const std::string damaged = good + damage;
        ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), damaged));
        RegHandle key = nullptr;
        ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Good", kRead, &key), 0u);
        EXPECT_EQ(ReadValue(key, L"v"), (std::vector<uint8_t>{7, 0, 0, 0}));
        RegistryCloseKey(key);
        // The key before the faulty line is read, the value at fault is not.
        ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Bad", kRead, &key), 0u);
        uint32_t result = 0;
        EXPECT_EQ(ReadValue(key, L"w", nullptr, &result), std::vector<uint8_t>());
        EXPECT_EQ(result, kRegistryNotFound);
        RegistryCloseKey(key);
        EXPECT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\New", kAll, &key, nullptr), kRegistryCorrupt);
        EXPECT_EQ(testing_support::ReadTextFile(MachineHiveFile()), damaged);

        // Once repaired, the hive is in full use again.
        ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), good));
        EXPECT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\New", kAll, &key, nullptr), 0u);
        RegistryCloseKey(key);
    }
}

std::wstring NestedPath(size_t depth)
{
    std::wstring path = L"SOFTWARE";
    for (size_t i = 1; i < depth; ++i)
        path += L"\\k";
    return path;
}

// A user's file with a key nested 25,000 levels deep once crashed the first write of the hive:
// it is a damaged hive now, read up to that key and never written; keys are never created deeper
// than 512 levels, and a tree that deep is written and read back.
TEST_F(RegistryFiles, KeysNestNoDeeperThanWindowsAllows)
{
    const std::string deep = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\n\"v\"=dword:00000007\n\n"
                             "[HKEY_LOCAL_MACHINE\\" + Utf8FromWide(NestedPath(25000)) + "]\n\n";
    ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), deep));
    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Good", kRead, &key), 0u);
    RegistryCloseKey(key);
    EXPECT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\New", kAll, &key, nullptr), kRegistryCorrupt);
    EXPECT_EQ(testing_support::ReadTextFile(MachineHiveFile()), deep);

    ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), "Windows Registry Editor Version 5.00\n\n"));
    EXPECT_EQ(RegistryCreateKey(kRegistryMachineRoot, NestedPath(513), kAll, &key, nullptr), kRegistryInvalidParameter);
    ASSERT_EQ(RegistryCreateKey(kRegistryMachineRoot, NestedPath(512), kAll, &key, nullptr), 0u);
    const std::vector<uint8_t> data{1};
    ASSERT_EQ(RegistrySetValue(key, L"deepest", kRegistryBinary, data.data(), 1), 0u);
    RegistryCloseKey(key);
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, NestedPath(512), kRead, &key), 0u);
    EXPECT_EQ(ReadValue(key, L"deepest"), data);
    RegistryCloseKey(key);
    EXPECT_NE(testing_support::ReadTextFile(MachineHiveFile()).find(Utf8FromWide(NestedPath(512)) + "]\n\"deepest\"=hex:01"),
              std::string::npos);
}

// A hive that cannot be read at all once hung the programs in open() (a FIFO), ran them out
// of memory (/dev/zero) or was used silently with defaults (a folder, a file the user may not
// read): it is reported once, however often it is reached for, serves no setting and is never
// written over.
TEST_F(RegistryFiles, UnusableHiveIsReportedOnceAndLeftAlone)
{
    const std::string hive = MachineHiveFile();
    const struct {
        const char* what;
        std::function<bool()> make;
        uint32_t read;
        uint32_t write;
    } cases[] = {
        {"folder", [&] { return mkdir(hive.c_str(), 0755) == 0; }, kRegistryNotFound, kRegistryCorrupt},
        {"FIFO", [&] { return mkfifo(hive.c_str(), 0644) == 0; }, kRegistryNotFound, kRegistryCorrupt},
        // A link to it is refused for writing as no file a save could replace.
        {"device", [&] { return symlink("/dev/zero", hive.c_str()) == 0; }, kRegistryNotFound, kRegistryAccessDenied},
        {"too large",
         [&] {
             return testing_support::WriteTextFile(hive, "Windows Registry Editor Version 5.00\n\n") &&
                    truncate(hive.c_str(), static_cast<off_t>(kMaxWholeFileBytes) + 1) == 0;
         },
         kRegistryNotFound, kRegistryCorrupt},
        // Root reads every file: there the case cannot be made.
        {"unreadable",
         [&] {
             return geteuid() != 0 &&
                    testing_support::WriteTextFile(hive, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n") &&
                    chmod(hive.c_str(), 0) == 0;
         },
         kRegistryAccessDenied, kRegistryAccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveHives();
        std::filesystem::create_directories(platform::MachineRoot() + "/registry");
        if (!c.make())
            continue;
        struct stat before {};
        ASSERT_EQ(lstat(hive.c_str(), &before), 0);
        testing::internal::CaptureStderr();
        RegHandle key = nullptr;
        EXPECT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE", kRead, &key), c.read);
        EXPECT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE", kRead, &key), c.read);
        EXPECT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\New", kAll, &key, nullptr), c.write);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string report = hive + " cannot be read";
        EXPECT_NE(said.find(report), std::string::npos) << said;
        EXPECT_EQ(said.find(report), said.rfind(report)) << said;
        EXPECT_NE(said.find("the administrator's settings"), std::string::npos) << said;
        struct stat after {};
        ASSERT_EQ(lstat(hive.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
}

std::string Dword(unsigned number)
{
    char text[16];
    std::snprintf(text, sizeof(text), "dword:%08x", number);
    return text;
}

// Loading a key with many values once took time growing with their square (50,000 values: four
// seconds). Values keep their order; a later line for a name in another case sets the first
// value; removed values leave the others in place and findable.
TEST_F(RegistryFiles, KeyWithManyValuesKeepsOrderAndLookups)
{
    const unsigned count = 50000;
    const std::string header = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Many]\n";
    std::string file = header;
    for (unsigned i = 0; i < count; ++i)
        file += "\"v" + std::to_string(i) + "\"=" + Dword(i) + "\n";
    ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), file + "\n"));
    EXPECT_EQ(Export(L"HKLM\\software\\many"), file + "\n");

    Seed("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Many]\n\"V10\"=dword:ffffffff\n\"v3\"=-\n\"v0\"=-\n");
    std::string expected = header;
    for (unsigned i = 1; i < count; ++i) {
        if (i != 3)
            expected += "\"v" + std::to_string(i) + "\"=" + Dword(i == 10 ? 0xffffffff : i) + "\n";
    }
    EXPECT_EQ(Export(L"HKLM\\SOFTWARE\\Many"), expected + "\n");
    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Many", kRead, &key), 0u);
    for (const unsigned i : {1u, 4u, count / 2, count - 1}) {
        const std::vector<uint8_t> bytes{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                         static_cast<uint8_t>(i >> 16), 0};
        EXPECT_EQ(ReadValue(key, L"V" + std::to_wstring(i)), bytes) << i;
    }
    uint32_t result = 0;
    ReadValue(key, L"v3", nullptr, &result);
    EXPECT_EQ(result, kRegistryNotFound);
    RegistryCloseKey(key);
}

TEST_F(RegistryFiles, HiveFileIsReadFromOutside)
{
    RegistryCloseKey(CreateKey(kRegistryMachineRoot, L"SOFTWARE\\Before"));
    // An administrator's edit replaces the file; the next access sees it.
    ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), "REGEDIT4\n\n[HKLM\\SOFTWARE\\Edited]\n"));
    RegHandle software = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE", kRead, &software), 0u);
    EXPECT_EQ(Subkeys(software), std::vector<std::wstring>{L"Edited"});
    RegistryCloseKey(software);
}

TEST_F(RegistryFiles, ExportAndImportFiles)
{
    RegHandle key = CreateKey(kRegistryCurrentUserRoot, L"Software\\Export");
    SetValue(key, L"n", kRegistryDword, {5, 0, 0, 0});
    RegistryCloseKey(key);
    const std::string file = platform::UserRoot() + "/export.reg";
    ASSERT_EQ(RegistryExportFile(L"HKCU\\Software\\Export", RegFileFormat::Version5, file), 0u);
    ASSERT_EQ(RegistryDeleteKey(kRegistryCurrentUserRoot, L"Software\\Export", 0), 0u);
    std::string error;
    ASSERT_EQ(RegistryImportFile(file, &error), 0u) << error;
    ASSERT_EQ(RegistryOpenKey(kRegistryCurrentUserRoot, L"Software\\Export", kRead, &key), 0u);
    EXPECT_EQ(ReadValue(key, L"n"), (std::vector<uint8_t>{5, 0, 0, 0}));
    RegistryCloseKey(key);
    EXPECT_EQ(RegistryExportText(L"HKCU\\Software\\Missing", RegFileFormat::Version5, &error), kRegistryNotFound);
    EXPECT_EQ(RegistryImportFile(file + ".missing", &error), kRegistryNotFound);
}

}  // namespace

namespace {

// The hive's UTF-8 text, and a byte that is not UTF-8, come back unchanged from a write that
// concerns another value, in the machine's hive and in the user's; the stray byte reads as a
// kept byte, which the program shows as U+FFFD.
TEST_F(RegistryFiles, HiveKeepsItsTextAndStrayBytesThroughAnUnrelatedWrite)
{
    const struct {
        RegHandle root;
        const char* rootName;
        std::string (*file)();
    } hives[] = {
        {kRegistryMachineRoot, "HKEY_LOCAL_MACHINE", MachineHiveFile},
        {kRegistryCurrentUserRoot, "HKEY_CURRENT_USER", UserHiveFile},
    };
    for (const auto& hive : hives) {
        SCOPED_TRACE(hive.rootName);
        const std::string root = hive.rootName;
        const std::string before = "Windows Registry Editor Version 5.00\n\n"
                                   "[" + root + "\\SOFTWARE]\n\n"
                                   "[" + root + "\\SOFTWARE\\Tasks]\n"
                                   "\"Gr\xC3\xBC\xC3\x9F" "e\"=\"T\xC3\xA2" "che \xC3\xA9l\xC3\xA8ve\"\n"
                                   "\"Stray\"=\"caf\xE9 \xC3\xA9t\xC3\xA9\"\n"
                                   "\"Other\"=dword:00000001\n\n"
                                   "[" + root + "\\SOFTWARE\\Tasks\\Caf\xE9]\n"
                                   "\"Name\"=\"\xC3\xA9l\xC3\xA8ve\"\n\n";
        std::filesystem::create_directories(std::filesystem::path(hive.file()).parent_path());
        ASSERT_TRUE(testing_support::WriteTextFile(hive.file(), before));

        RegHandle key = nullptr;
        ASSERT_EQ(RegistryOpenKey(hive.root, L"SOFTWARE\\Tasks", kAll, &key), 0u);
        SetValue(key, L"Other", kRegistryDword, {2, 0, 0, 0});
        std::string after = before;
        after.replace(after.find("dword:00000001"), 14, "dword:00000002");
        EXPECT_EQ(testing_support::ReadTextFile(hive.file()), after);

        EXPECT_EQ(ReadValue(key, L"Gr\u00fc\u00dfe"), Sz(L"T\u00e2che \u00e9l\u00e8ve"));
        EXPECT_EQ(ReadValue(key, L"Stray"), Sz(L"caf\xDCE9 \u00e9t\u00e9"));
        EXPECT_EQ(Subkeys(key), std::vector<std::wstring>{L"Caf\xDCE9"});
        RegistryCloseKey(key);
    }
}

// Only an old-format file from elsewhere takes a text that is not UTF-8 in a code page, and
// only that text: the other texts of the file are still read as UTF-8.
TEST_F(RegistryFiles, OldFormatFileDecodesEachTextByItself)
{
    ASSERT_EQ(Import("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n"
                     "\"Narrow\"=\"caf\xE9\"\n\"Wide\"=\"caf\xC3\xA9\"\n"),
              0u);
    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Old", kRead, &key), 0u);
    EXPECT_EQ(ReadValue(key, L"Narrow"), Sz(L"caf\u00e9"));
    EXPECT_EQ(ReadValue(key, L"Wide"), Sz(L"caf\u00e9"));
    RegistryCloseKey(key);
}

// Links left beside a hive, at the names of its temporaries and its lock, by another program:
// no write goes through them, nothing they name is created or changed, and the registry keeps
// every value. (A link at a hive's or an export's own name is a person's, which stays a link
// while the file it leads to is saved.)
TEST_F(RegistryFiles, WritesNeverGoThroughLinks)
{
    const std::string victim = platform::UserRoot() + "/victim";
    const std::string absent = platform::UserRoot() + "/absent";
    const auto setValue = [](RegHandle root) {
        return [root] {
            RegHandle key = nullptr;
            uint32_t result = RegistryCreateKey(root, L"SOFTWARE\\Linked", kAll, &key, nullptr);
            const uint8_t one[4] = {1, 0, 0, 0};
            if (result == 0)
                result = RegistrySetValue(key, L"New", kRegistryDword, one, sizeof one);
            RegistryCloseKey(key);
            return result;
        };
    };
    const struct {
        const char* name;
        std::string link;
        std::string target;
        std::function<uint32_t()> write;
    } cases[] = {
        {"user temporary to a file", UserHiveFile() + ".tmp", victim, setValue(kRegistryCurrentUserRoot)},
        {"machine temporary to a file", MachineHiveFile() + ".tmp", victim, setValue(kRegistryMachineRoot)},
        {"user temporary dangling", UserHiveFile() + ".tmp", absent, setValue(kRegistryCurrentUserRoot)},
        {"user lock dangling", UserHiveFile() + ".lock", absent, setValue(kRegistryCurrentUserRoot)},
        {"user lock to a file", UserHiveFile() + ".lock", victim, setValue(kRegistryCurrentUserRoot)},
        {"machine lock dangling", MachineHiveFile() + ".lock", absent, setValue(kRegistryMachineRoot)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveHives();
        std::filesystem::remove(victim);
        Seed("Windows Registry Editor Version 5.00\n\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n\"v\"=dword:00000007\n\n"
             "[HKEY_CURRENT_USER\\SOFTWARE\\Kept]\n\"v\"=dword:00000007\n\n");
        ASSERT_TRUE(testing_support::WriteTextFile(victim, "another program's file\n"));
        ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
        const std::string userHive = testing_support::ReadTextFile(UserHiveFile());
        const std::string machineHive = testing_support::ReadTextFile(MachineHiveFile());
        std::filesystem::remove(c.link);
        ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0);

        const uint32_t result = c.write();

        EXPECT_EQ(testing_support::ReadTextFile(victim), "another program's file\n");
        struct stat info {};
        ASSERT_EQ(stat(victim.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_FALSE(std::filesystem::exists(absent));
        for (const auto& [root, file, before] : {std::tuple(kRegistryMachineRoot, MachineHiveFile(), machineHive),
                                                 std::tuple(kRegistryCurrentUserRoot, UserHiveFile(), userHive)}) {
            RegHandle key = nullptr;
            ASSERT_EQ(RegistryOpenKey(root, L"SOFTWARE\\Kept", kRead, &key), 0u);
            EXPECT_EQ(ReadValue(key, L"v"), (std::vector<uint8_t>{7, 0, 0, 0}));
            RegistryCloseKey(key);
            // A write that failed left the hive as it was.
            if (result != 0) {
                EXPECT_EQ(testing_support::ReadTextFile(file), before);
            }
        }
        std::filesystem::remove(c.link);
    }
    std::filesystem::remove(victim);
}

}  // namespace

namespace {

// Listing subkeys by position carries on from the last position asked for; every change of
// the subkeys, and a caller going back, starts it over, so each position gives the subkey at
// that position in the sorted order of the moment.
TEST(RegistryNodeListing, PositionsFollowEveryChange)
{
    RegistryNode node;
    const auto names = [&node] {
        std::vector<std::wstring> listed;
        for (size_t i = 0; node.SubkeyAt(i); ++i)
            listed.push_back(node.SubkeyAt(i)->name);
        return listed;
    };
    node.AddSubkey(L"b");
    node.AddSubkey(L"d");
    ASSERT_EQ(node.SubkeyAt(1)->name, L"d");
    node.AddSubkey(L"A");
    EXPECT_EQ(node.SubkeyAt(1)->name, L"b");
    EXPECT_EQ(node.SubkeyAt(0)->name, L"A");
    EXPECT_EQ(node.SubkeyAt(2)->name, L"d");
    node.RemoveSubkey(L"B");
    EXPECT_EQ(node.SubkeyAt(1)->name, L"d");
    EXPECT_EQ(node.SubkeyAt(2), nullptr);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"A", L"d"}));
    node.ClearSubkeys();
    EXPECT_EQ(node.SubkeyAt(0), nullptr);
}

}  // namespace

namespace {

const char kHiveStart[] = "\xEF\xBB\xBF" "Windows Registry Editor Version 5.00\r\n\r\n";

// A hive as an administrator keeps it: a byte-order mark, comments, blank lines, keys out of
// order, CRLF line ends and a byte that is not UTF-8.
std::string AdministratorsHive()
{
    return std::string(kHiveStart) +
           "; Machine settings, kept by hand\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zeta]\r\n"
           "\"Name\"=\"caf\xE9\"\r\n"
           "; the tasks below\r\n"
           "\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Alpha]\r\n"
           "; the first one\r\n"
           "\"One\"=dword:00000001\r\n"
           "\"Two\"=\"2\"\r\n"
           "\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Alpha\\Child]\r\n"
           "\"Leaf\"=\"x\"\r\n"
           "\r\n"
           "; the end\r\n";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

void SetOn(const std::wstring& path, const std::wstring& name, uint32_t type, const std::vector<uint8_t>& data)
{
    RegHandle key = nullptr;
    ASSERT_EQ(RegistryCreateKey(kRegistryMachineRoot, path, kAll, &key, nullptr), 0u);
    ASSERT_EQ(RegistrySetValue(key, name, type, data.data(), static_cast<uint32_t>(data.size())), 0u);
    RegistryCloseKey(key);
}

void DeleteOn(const std::wstring& path, const std::wstring& name)
{
    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, path, kAll, &key), 0u);
    ASSERT_EQ(RegistryDeleteValue(key, name), 0u);
    RegistryCloseKey(key);
}

// A change rewrites its own lines and no other byte of the hive: a changed value its line, a
// new value a line behind its key's others, a removed value or key its lines, a new key lines
// of its own behind the keys that sort before it.
TEST_F(RegistryFiles, ChangeRewritesOnlyItsOwnLines)
{
    const std::string admin = AdministratorsHive();
    const std::string twice = std::string(kHiveStart) +
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Twice]\r\n\"a\"=\"1\"\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Twice]\r\n\"a\"=\"2\"\r\n";
    const std::string removed = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
                                "\"a\"=\"1\"\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n";
    const std::string subkeyRemoved = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\Sub]\n"
                                      "\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\Sub]\n";
    const std::string deepRemoved = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\r\n"
                                    "[HKLM\\SOFTWARE\\Old\\Sub\\Deep]\r\n\"v\"=\"1\"\r\n[-HKLM\\SOFTWARE\\Old\\Sub]\r\n";
    // Line ends of every kind, one file of lone carriage returns and one of all three mixed.
    const std::string lone = "Windows Registry Editor Version 5.00\r\r[HKEY_LOCAL_MACHINE\\SOFTWARE\\Cr]\r"
                             "\"a\"=\"1\"\r; k\xC3\xA9pt\r";
    const std::string mixed = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Mixed]\r"
                              "\"a\"=\"1\"\n; comment k\xC3\xA9pt\r\n\"b\"=\"2\"\r\n\"c\"=\"3\"";
    const auto deleteKey = [](const wchar_t* path) {
        return [path] { ASSERT_EQ(RegistryDeleteKey(kRegistryMachineRoot, path, 0), 0u); };
    };
    const struct {
        const char* name;
        std::string before;
        std::function<void()> change;
        std::string after;
    } cases[] = {
        {"set a value", admin, [] { SetOn(L"SOFTWARE\\Alpha", L"One", kRegistryDword, {5, 0, 0, 0}); },
         Replaced(admin, "dword:00000001", "dword:00000005")},
        {"set a value to another type", admin, [] { SetOn(L"SOFTWARE\\Zeta", L"name", kRegistryDword, {1, 0, 0, 0}); },
         Replaced(admin, "\"Name\"=\"caf\xE9\"", "\"Name\"=dword:00000001")},
        {"add a value", admin, [] { SetOn(L"SOFTWARE\\Alpha", L"Three", kRegistryString, Sz(L"3")); },
         Replaced(admin, "\"Two\"=\"2\"\r\n", "\"Two\"=\"2\"\r\n\"Three\"=\"3\"\r\n")},
        {"delete a value", admin, [] { DeleteOn(L"SOFTWARE\\Alpha", L"two"); },
         Replaced(admin, "\"Two\"=\"2\"\r\n", "")},
        {"add a key", admin, [] { RegistryCloseKey(CreateKey(kRegistryMachineRoot, L"SOFTWARE\\Beta")); },
         Replaced(admin, "\"Leaf\"=\"x\"\r\n", "\"Leaf\"=\"x\"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Beta]\r\n")},
        {"add a key with a value", admin, [] { SetOn(L"SOFTWARE\\Zeta\\Sub", L"", kRegistryString, Sz(L"d")); },
         Replaced(admin, "\"Name\"=\"caf\xE9\"\r\n",
                  "\"Name\"=\"caf\xE9\"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zeta\\Sub]\r\n@=\"d\"\r\n")},
        {"delete a key", admin,
         [] { ASSERT_EQ(RegistryDeleteKey(kRegistryMachineRoot, L"SOFTWARE\\Alpha\\Child", 0), 0u); },
         Replaced(admin, "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Alpha\\Child]\r\n\"Leaf\"=\"x\"\r\n", "")},
        {"delete a value set twice", twice, [] { DeleteOn(L"SOFTWARE\\Twice", L"a"); },
         Replaced(Replaced(twice, "\"a\"=\"1\"\r\n", ""), "\"a\"=\"2\"\r\n", "")},
        {"create a key the file removed", removed, [] { SetOn(L"SOFTWARE\\Gone", L"b", kRegistryString, Sz(L"2")); },
         removed + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n\"b\"=\"2\"\n"},
        // The lines of a subkey that the file removed still make its key: they go with it.
        {"delete a key whose removed subkey named it", subkeyRemoved, deleteKey(L"SOFTWARE\\Old"),
         Replaced(subkeyRemoved, "\\Old\\Sub]\n\n[-", "]\n\n[-")},
        {"delete a key whose removed subkey's subkey named it", deepRemoved, deleteKey(L"SOFTWARE\\Old"),
         Replaced(deepRemoved, "[HKLM\\SOFTWARE\\Old\\Sub\\Deep]\r\n\"v\"=\"1\"\r\n", "")},
        {"set a value among lone carriage returns", lone, [] { SetOn(L"SOFTWARE\\Cr", L"a", kRegistryString, Sz(L"2")); },
         Replaced(lone, "\"1\"", "\"2\"")},
        {"add a value and a key among lone carriage returns", lone,
         [] {
             SetOn(L"SOFTWARE\\Cr", L"b", kRegistryDword, {1, 0, 0, 0});
             SetOn(L"SOFTWARE\\Dr", L"c", kRegistryString, Sz(L"3"));
         },
         Replaced(lone, "\"a\"=\"1\"\r",
                  "\"a\"=\"1\"\r\"b\"=dword:00000001\r\r[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dr]\r\"c\"=\"3\"\r")},
        {"delete a value among mixed line ends", mixed, [] { DeleteOn(L"SOFTWARE\\Mixed", L"a"); },
         Replaced(mixed, "\"a\"=\"1\"\n", "")},
        {"set and add values among mixed line ends", mixed,
         [] {
             SetOn(L"SOFTWARE\\Mixed", L"b", kRegistryString, Sz(L"20"));
             SetOn(L"SOFTWARE\\Mixed", L"d", kRegistryString, Sz(L"4"));
         },
         Replaced(mixed, "\"2\"", "\"20\"") + "\r\n\"d\"=\"4\"\r\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RemoveHives();
        std::filesystem::create_directories(std::filesystem::path(MachineHiveFile()).parent_path());
        ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), test.before));
        test.change();
        EXPECT_EQ(testing_support::ReadTextFile(MachineHiveFile()), test.after);
    }
}

// Changes made together and written in one save: each value line is kept, rewritten (also
// where the value now spells its name otherwise) or removed where it stands, and the values the
// file does not set are added behind the key's lines in the order they were set, however the
// tree's values were reordered meanwhile.
TEST(RegistryHiveText, ChangesSavedTogetherKeepEveryLineInItsPlace)
{
    const std::string header = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench]\n";
    const std::string other = "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"X\"=\"1\"\n";
    const struct {
        const char* name;
        std::string before;
        std::function<void(RegistryNode&)> change;
        std::string after;
    } cases[] = {
        {"rewrite, remove, add and set again",
         header + "\"A\"=\"1\"\n\"B\"=\"2\"\n\"C\"=\"3\"\n\"C\"=-\n\"D\"=\"4\"\n" + other,
         [](RegistryNode& key) {
             key.DeleteValue(L"A");
             key.SetValue(L"b", kRegistryString, Sz(L"20"));
             key.SetValue(L"C", kRegistryString, Sz(L"30"));
             key.SetValue(L"E", kRegistryString, Sz(L"5"));
             key.DeleteValue(L"D");
             key.SetValue(L"d", kRegistryString, Sz(L"4"));
         },
         header + "\"B\"=\"20\"\n\"C\"=\"3\"\n\"C\"=-\n\"d\"=\"4\"\n\"C\"=\"30\"\n\"E\"=\"5\"\n" + other},
        {"remove a value set three times", header + "\"A\"=\"1\"\n\"B\"=\"2\"\n\"a\"=\"3\"\n\"A\"=\"4\"\n" + other,
         [](RegistryNode& key) { key.DeleteValue(L"A"); }, header + "\"B\"=\"2\"\n" + other},
        {"nothing changed", header + "\"A\"=\"1\"\n\"A\"=-\n\"A\"=\"2\"\n" + other, [](RegistryNode&) {},
         header + "\"A\"=\"1\"\n\"A\"=-\n\"A\"=\"2\"\n" + other},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CRegistryHiveText text(L"HKEY_LOCAL_MACHINE");
        RegistryNode root;
        std::string error;
        ASSERT_TRUE(text.Load(test.before, root, error)) << error;
        RegistryNode* key = root.Find({L"SOFTWARE", L"Bench"});
        ASSERT_NE(key, nullptr);
        test.change(*key);
        std::string edited;
        EXPECT_TRUE(text.Edited(root, edited));
        EXPECT_EQ(edited, test.after);
    }
}

// A hive in UTF-16 stays UTF-16, with its mark, and only the changed line differs.
TEST_F(RegistryFiles, Utf16HiveKeepsItsEncoding)
{
    const auto utf16 = [](const std::string& text) {
        const std::vector<uint8_t> units = Utf16LeFromUtf8KeepingBytes(text);
        return "\xFF\xFE" + std::string(units.begin(), units.end());
    };
    const std::string before = "Windows Registry Editor Version 5.00\r\n\r\n; wide\r\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wide]\r\n\"N\"=dword:00000001\r\n";
    std::filesystem::create_directories(std::filesystem::path(MachineHiveFile()).parent_path());
    ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), utf16(before)));
    SetOn(L"SOFTWARE\\Wide", L"N", kRegistryDword, {2, 0, 0, 0});
    EXPECT_EQ(testing_support::ReadTextFile(MachineHiveFile()), utf16(Replaced(before, "00000001", "00000002")));
}

// A UTF-16 hive whose text would not come back the same (a surrogate alone, an odd last byte)
// is damaged: it is never written over.
TEST_F(RegistryFiles, Utf16HiveThatWouldNotComeBackIsNotWritten)
{
    const std::string header = "\xFF\xFEW\0i\0n\0d\0o\0w\0s\0 \0R\0e\0g\0i\0s\0t\0r\0y\0 \0E\0d\0i\0t\0o\0r\0"
                               " \0V\0e\0r\0s\0i\0o\0n\0 \0\x35\0.\0\x30\0\x30\0\r\0\n\0";
    std::filesystem::create_directories(std::filesystem::path(MachineHiveFile()).parent_path());
    for (const std::string& damaged : {header + std::string(";\0\xC3\xDC\xA9\xDC\r\0\n\0", 10), header + "x"}) {
        ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), damaged));
        RegHandle key = nullptr;
        EXPECT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\New", kAll, &key, nullptr), kRegistryCorrupt);
        EXPECT_EQ(testing_support::ReadTextFile(MachineHiveFile()), damaged);
    }
}

}  // namespace

namespace {

// A UTF-16 hive never gets a name its own reader would refuse (a byte that is not UTF-8, kept
// as it was read, would be a surrogate without its partner): such a change is refused with its
// reason and the hive stays readable and writable; a string holding such a byte is written in
// hex, which every encoding reads back.
TEST_F(RegistryFiles, Utf16HiveKeepsEveryChangeReadable)
{
    const auto utf16 = [](const std::string& text) {
        const std::vector<uint8_t> units = Utf16LeFromUtf8KeepingBytes(text);
        return "\xFF\xFE" + std::string(units.begin(), units.end());
    };
    const std::string before = utf16("Windows Registry Editor Version 5.00\r\n\r\n"
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wide]\r\n\"N\"=dword:00000001\r\n");
    const std::string latin1File = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wide]\n";
    const auto import = [](std::string text) {
        return [text](std::string& error) { return RegistryImportText(text, &error); };
    };
    const struct {
        const char* name;
        std::function<uint32_t(std::string& error)> change;
        uint32_t result;
        const char* stringValue;  // a string the change sets, read back as a kept byte
    } cases[] = {
        {"a value name set through the registry",
         [](std::string& error) {
             RegHandle key = nullptr;
             EXPECT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Wide", kAll, &key), 0u);
             const std::vector<uint8_t> one = {1, 0, 0, 0};
             const uint32_t result = RegistrySetValue(key, L"caf\xDCE9", kRegistryDword, one.data(), 4);
             error = RegistryFailureDetail(result);
             RegistryCloseKey(key);
             return result;
         },
         kRegistryInvalidParameter, nullptr},
        {"a key name set through the registry",
         [](std::string& error) {
             RegHandle key = nullptr;
             const uint32_t result =
                 RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\Caf\xDCE9", kAll, &key, nullptr);
             error = RegistryFailureDetail(result);
             return result;
         },
         kRegistryInvalidParameter, nullptr},
        {"a value name imported", import(latin1File + "\"caf\xE9\"=\"x\"\n"), kRegistryInvalidParameter, nullptr},
        {"a key name imported", import(latin1File + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\xE9]\n"),
         kRegistryInvalidParameter, nullptr},
        {"a string imported", import(latin1File + "\"S\"=\"caf\xE9\"\n"), kRegistryOk, "S"},
    };
    std::filesystem::create_directories(std::filesystem::path(MachineHiveFile()).parent_path());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), before));
        std::string error;
        EXPECT_EQ(test.change(error), test.result);
        const std::string after = testing_support::ReadTextFile(MachineHiveFile());
        if (test.result != kRegistryOk) {
            EXPECT_NE(error.find("UTF-16 file cannot hold"), std::string::npos) << error;
            EXPECT_EQ(after, before);
        }
        TextFileEncoding encoding = TextFileEncoding::Utf8;
        std::string text;
        EXPECT_TRUE(DecodeTextFile(after, encoding, text));
        EXPECT_EQ(encoding, TextFileEncoding::Utf16Le);

        // The hive is read and written as before.
        RegHandle key = nullptr;
        ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Wide", kAll, &key), 0u);
        EXPECT_EQ(ReadValue(key, L"N"), (std::vector<uint8_t>{1, 0, 0, 0}));
        if (test.stringValue) {
            const std::wstring name(test.stringValue, test.stringValue + std::strlen(test.stringValue));
            EXPECT_EQ(ReadValue(key, name), Sz(L"caf\xDCE9"));
        }
        SetValue(key, L"N", kRegistryDword, {2, 0, 0, 0});
        RegistryCloseKey(key);
        EXPECT_TRUE(DecodeTextFile(testing_support::ReadTextFile(MachineHiveFile()), encoding, text));
    }
}

// An old-format hive reads a text that is not UTF-8 in a code page: a name or string holding a
// byte that is not UTF-8 would come back as other text, so such a change is refused with its
// reason and the hive is left as it was; text in UTF-8 is written and read back.
TEST_F(RegistryFiles, OldFormatHiveRefusesTextItWouldReadOtherwise)
{
    const std::string before = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n\"N\"=dword:00000001\n";
    const std::string file = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n";
    std::filesystem::create_directories(std::filesystem::path(MachineHiveFile()).parent_path());
    for (const char* line : {"\"S\"=\"caf\xE9\"\n", "\"caf\xE9\"=dword:00000001\n", "\"M\"=hex(7):e9,dc,00,00\n"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), before));
        std::string error;
        EXPECT_EQ(RegistryImportText(file + line, &error), kRegistryInvalidParameter);
        EXPECT_NE(error.find("REGEDIT4 file cannot hold"), std::string::npos) << error;
        EXPECT_EQ(testing_support::ReadTextFile(MachineHiveFile()), before);
    }
    std::string error;
    ASSERT_EQ(RegistryImportText(file + "\"S\"=\"caf\xC3\xA9 \xE2\x82\xAC\"\n", &error), 0u) << error;
    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Old", kRead, &key), 0u);
    EXPECT_EQ(ReadValue(key, L"S"), Sz(L"caf\u00e9 \u20ac"));
    RegistryCloseKey(key);
    EXPECT_EQ(testing_support::ReadTextFile(MachineHiveFile()), before + "\"S\"=\"caf\xC3\xA9 \xE2\x82\xAC\"\n");
}

}  // namespace
