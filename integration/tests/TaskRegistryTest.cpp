/*
 * Tests how tasks and token keys are stored in the machine hive. TokenKey builds a key from a
 * token's raw label and serial in hexadecimal, and DecodeTokenKey reads one back. SaveTask writes
 * a CTask's values through CRegistryChanges under a task path and returns 0 on success or an error
 * code. Saved keys are found under the WOW6432Node paths kAllCards32 and kSpecific32 and checked
 * by which known value names they hold. Two CTask subclasses force a failure in the middle of
 * Save: one writes a value name the registry refuses, and the other takes the hive's lock between
 * its two values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <sys/stat.h>

#include "core/RegistryChanges.h"
#include "core/TokenState.h"
#include "integration/ApplicationTask.h"
#include "integration/PluginTask.h"
#include "integration/TaskRegistry.h"
#include "testing/RegistryFixture.h"
#include "testing/StoreLockHolder.h"
#include "testing/TempRoots.h"

namespace {

using namespace registry_test;

const std::wstring kAllCards32 = L"SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Tasks\\All cards";
const std::wstring kSpecific32 = L"SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Tasks\\Specific cards";

// Only the raw fields are set. Callers pass a label of 32 characters and a serial of 16, padded
// with blanks, because TokenKey encodes the whole field: 48 bytes give 96 hex digits.
CTokenState Token(const char* label32, const char* serial16)
{
    CTokenState token;
    token.rawLabel = CByteBuffer(label32);
    token.rawSerial = CByteBuffer(serial16);
    return token;
}

std::vector<uint8_t> Dword(uint32_t value)
{
    // The low byte followed by three zero bytes, which is enough for the 0 and 1 that the tests
    // compare.
    return {static_cast<uint8_t>(value), 0, 0, 0};
}

// A task whose second value the registry refuses (its name holds a control character), as a
// write refused halfway would be.
class HalfWrittenTask : public CTask {
public:
    // The first value is valid, so the refusal comes after the key already exists. This lets the
    // tests see whether SaveTask removes a key it created itself.
    void Save(CRegistryChanges& changes, const wxString& keyPath) const override
    {
        changes.SetString(keyPath, "Type", "Application");
        changes.SetString(keyPath, "Bad\x01name", "x");
    }
};

// A task during whose putting together another program takes the machine hive's lock, as one
// may just after the wizard has made the task's key, and holds it until told.
class TaskMetByAnotherProgram : public CTask {
public:
    // Save is const, so the holder is mutable. Only the first call takes the lock. After Release
    // the holder stays set, so a later Save writes both values without taking the lock again.
    void Save(CRegistryChanges& changes, const wxString& keyPath) const override
    {
        changes.SetString(keyPath, "Type", "Application");
        if (!m_holder)
            m_holder = std::make_unique<testing_support::StoreLockHolder>(MachineHiveFile() + ".lock",
                                                                          std::chrono::seconds(60));
        changes.SetString(keyPath, "Launch", "/opt/busy");
    }
    // Returns false if Save has never run; otherwise it returns what the holder reports.
    bool Release() const { return m_holder && m_holder->Release(); }

private:
    mutable std::unique_ptr<testing_support::StoreLockHolder> m_holder;
};

class TaskRegistryTest : public RegistryTest {
protected:
    // Queries each of six known names with no buffer and keeps those whose result is 0. The result
    // follows this list's order, not the registry's, so tests can compare vectors directly.
    static std::vector<std::wstring> ValueNames(platform::RegHandle key)
    {
        std::vector<std::wstring> names;
        for (const wchar_t* name : {L"Type", L"Launch", L"Parameters", L"Priority", L"CloseOnRemove", L"Enabled"}) {
            uint32_t result = 0;
            ReadValue(key, name, nullptr, &result);
            if (result == 0)
                names.push_back(name);
        }
        return names;
    }

    // Returns null on any failure, which the tests use to assert that a key is absent.
    static platform::RegHandle OpenTask(const std::wstring& path)
    {
        platform::RegHandle key = nullptr;
        return platform::RegistryOpenKey(platform::kRegistryMachineRoot, path, kRead, &key) == 0 ? key : nullptr;
    }
};

TEST_F(TaskRegistryTest, TokenKeysAreTheRawFieldsInHexadecimal)
{
    // "ABC" plus 29 blanks is 32 bytes, giving 64 hex digits; "0001" plus 12 blanks is 16 bytes,
    // giving 32 more.
    const CTokenState abc = Token("ABC                             ", "0001            ");
    std::string label = "414243";
    for (int i = 0; i < 29; ++i)
        label += "20";
    EXPECT_EQ(TokenKey(abc, false), label);
    std::string serial = "30303031";
    for (int i = 0; i < 12; ++i)
        serial += "20";
    EXPECT_EQ(TokenKey(abc, true), label + serial);
    EXPECT_EQ(TokenKey(abc, true).length(), 96u);
    EXPECT_EQ(TokenKey(Token("ABC                             ", "0002            "), false), label)
        << "two tokens with one label share the key";
}

struct DecodeCase {
    std::string key;
    const char* label;
    const char* serial;
};

TEST_F(TaskRegistryTest, TokenKeysDecodeWithoutReadingPastTheirEnd)
{
    std::string spaces;
    for (int i = 0; i < 29; ++i)
        spaces += "20";
    const std::string full = "414243" + spaces;
    // An odd trailing digit is dropped ("41424" gives "AB"). The label ends at a NUL byte
    // ("41004243" gives "A"), and trailing blanks are trimmed. The serial starts after the label's
    // 64 digits. A byte that is not UTF-8 becomes U+FFFD.
    const DecodeCase cases[] = {
        {"", "", ""},
        {"4142", "AB", ""},
        {"41424", "AB", ""},
        {full, "ABC", ""},
        {full + "3030", "ABC", "00"},
        {full + "303031202020202020202020202020", "ABC", "001"},
        {"41004243", "A", ""},
        {"4a6f73e9", "Jos\xEF\xBF\xBD", ""},
        {full + "c3a9ff", "ABC", "\xC3\xA9\xEF\xBF\xBD"},
    };
    for (const DecodeCase& test : cases) {
        wxString label, serial;
        DecodeTokenKey(wxString(test.key), label, serial);
        EXPECT_EQ(label, wxString::FromUTF8(test.label)) << test.key;
        EXPECT_EQ(serial, wxString::FromUTF8(test.serial)) << test.key;
    }
}

TEST_F(TaskRegistryTest, AnApplicationTaskWritesItsFiveValues)
{
    const CApplicationTask backup("/opt/backup/backup", "", true, 1);
    // The path is built from kAllCardsTasksKey, but the key is read back under kAllCards32.
    ASSERT_EQ(SaveTask(backup, wxString(kAllCardsTasksKey) + "\\Backup"), 0u);
    platform::RegHandle key = OpenTask(kAllCards32 + L"\\Backup");
    ASSERT_NE(key, nullptr);
    // Enabled is not among the values written; only a later tick adds it.
    EXPECT_EQ(ValueNames(key),
              (std::vector<std::wstring>{L"Type", L"Launch", L"Parameters", L"Priority", L"CloseOnRemove"}));
    uint32_t type = 0;
    EXPECT_EQ(ReadValue(key, L"Type", &type), Sz(L"Application"));
    EXPECT_EQ(type, REG_SZ);
    // "Application" is 11 characters plus a NUL, as 2-byte units: 24 bytes.
    EXPECT_EQ(ReadValue(key, L"Type").size(), 24u);
    EXPECT_EQ(ReadValue(key, L"Launch"), Sz(L"/opt/backup/backup"));
    // An empty Parameters value still holds its 2-byte terminator.
    EXPECT_EQ(ReadValue(key, L"Parameters").size(), 2u);
    EXPECT_EQ(ReadValue(key, L"Priority", &type), Dword(1));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(ReadValue(key, L"CloseOnRemove"), Dword(1));
    platform::RegistryCloseKey(key);
}

TEST_F(TaskRegistryTest, APluginTaskForOneTokenWritesThreeValuesUnderItsTokenKey)
{
    const wxString tokenKey = TokenKey(Token("ABC                             ", "0001            "), true);
    // Under Specific cards, the token key comes first and the task name is nested beneath it.
    ASSERT_EQ(SaveTask(CPluginTask("/opt/plugin.so", 1), wxString(kSpecificCardsTasksKey) + "\\" + tokenKey + "\\P"), 0u);
    platform::RegHandle key = OpenTask(kSpecific32 + L"\\" + tokenKey.ToStdWstring() + L"\\P");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(ValueNames(key), (std::vector<std::wstring>{L"Type", L"Launch", L"Priority"}));
    // "Plugin" is 6 characters plus a NUL: 14 bytes.
    EXPECT_EQ(ReadValue(key, L"Type").size(), 14u);
    platform::RegistryCloseKey(key);
}

TEST_F(TaskRegistryTest, AReplacedTaskKeepsWhatTheNewOneDoesNotWrite)
{
    const wxString path = wxString(kAllCardsTasksKey) + "\\Backup";
    ASSERT_EQ(SaveTask(CApplicationTask("/opt/a", "-x", true, 1), path), 0u);
    platform::RegHandle key = CreateKey(platform::kRegistryMachineRoot, kAllCards32 + L"\\Backup");
    SetValue(key, L"Enabled", REG_DWORD, Dword(0));
    platform::RegistryCloseKey(key);
    // The plugin task does not write Parameters or CloseOnRemove. Its save therefore keeps those
    // values, and keeps the Enabled value set from outside, while replacing Type.
    ASSERT_EQ(SaveTask(CPluginTask("/opt/p.so", 1), path), 0u);
    key = OpenTask(kAllCards32 + L"\\Backup");
    EXPECT_EQ(ReadValue(key, L"Enabled"), Dword(0));
    EXPECT_EQ(ReadValue(key, L"Type"), Sz(L"Plugin"));
    EXPECT_EQ(ReadValue(key, L"Parameters"), Sz(L"-x"));
    platform::RegistryCloseKey(key);
}

TEST_F(TaskRegistryTest, AFailedWriteRemovesTheKeyItCreatedButNotAnExistingOne)
{
    const wxString path = wxString(kAllCardsTasksKey) + "\\Half";
    // "Half" did not exist before this call, so the failed save leaves no key.
    EXPECT_NE(SaveTask(HalfWrittenTask(), path), 0u);
    EXPECT_EQ(OpenTask(kAllCards32 + L"\\Half"), nullptr);

    ASSERT_EQ(SaveTask(CApplicationTask("/opt/a", "", false, 1), path), 0u);
    // The key now exists from the successful save, so the failure leaves it in place.
    EXPECT_NE(SaveTask(HalfWrittenTask(), path), 0u);
    platform::RegHandle key = OpenTask(kAllCards32 + L"\\Half");
    ASSERT_NE(key, nullptr) << "a replaced task stays";
    platform::RegistryCloseKey(key);
}

// The GUI thread's wait for the lock ends in a refusal: the task is refused whole, with no
// empty key left that the task list would not show, and stored whole once the lock is free.
TEST_F(TaskRegistryTest, ATaskIsStoredWholeOrNotAtAllWhileAnotherProgramTakesTheRegistry)
{
    // The refusal must come after the GUI thread's short lock wait.
    ASSERT_EQ(platform::RegistryLockWaitLimit(), platform::kGuiRegistryLockWait);
    // The All cards parent is made first, so the snapshot differs from a later hive only by the
    // task's own key.
    platform::RegistryCloseKey(CreateKey(platform::kRegistryMachineRoot, kAllCards32));
    const std::string before = testing_support::ReadTextFile(MachineHiveFile());
    const TaskMetByAnotherProgram task;
    const wxString path = wxString(kAllCardsTasksKey) + "\\Busy task";
    // The lock is taken between Type and Launch. A busy result with the hive unchanged byte for
    // byte shows that nothing was written halfway.
    EXPECT_EQ(SaveTask(task, path), platform::kRegistryBusy);
    EXPECT_EQ(testing_support::ReadTextFile(MachineHiveFile()), before);
    EXPECT_EQ(OpenTask(kAllCards32 + L"\\Busy task"), nullptr);

    EXPECT_TRUE(task.Release());
    // The same object saves again; its holder is released but still set, so no lock is taken this
    // time.
    ASSERT_EQ(SaveTask(task, path), 0u);
    platform::RegHandle key = OpenTask(kAllCards32 + L"\\Busy task");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(ValueNames(key), (std::vector<std::wstring>{L"Type", L"Launch"}));
    platform::RegistryCloseKey(key);
}

TEST_F(TaskRegistryTest, AnUnwritableMachineHiveStoresNothing)
{
    // The hive file must exist before it can be made read-only. Afterwards not even the All cards
    // parent is created.
    platform::RegistryCloseKey(CreateKey(platform::kRegistryMachineRoot, L"SOFTWARE"));
    ASSERT_EQ(chmod(MachineHiveFile().c_str(), 0444), 0);
    EXPECT_NE(SaveTask(CApplicationTask("/opt/a", "", false, 1), wxString(kAllCardsTasksKey) + "\\Backup"), 0u);
    EXPECT_EQ(OpenTask(kAllCards32), nullptr);
}

struct NameCase {
    wxString name;
    bool valid;
};

TEST_F(TaskRegistryTest, TaskNamesThatWouldNotBeOneKeyAreRefused)
{
    // 255 characters pass and 256 fail. A backslash would split the name into two keys, and a tab
    // is refused. Empty is refused. Surrounding blanks and non-ASCII letters pass.
    const NameCase cases[] = {
        {"Backup", true},         {" Backup with blanks ", true}, {wxString(255, 'x'), true},
        {wxString(256, 'x'), false}, {"a\\b", false},              {"tab\there", false},
        {"", false},              {wxString::FromUTF8("Sicherung äöü"), true},
    };
    for (const NameCase& test : cases)
        EXPECT_EQ(IsValidTaskName(test.name), test.valid) << test.name;
}

}  // namespace
