/*
 * Tests the registry helpers on top of a file-backed registry seeded per test. The checks cover
 * which view a key lands in for each access mask, enumeration and value reads with short or
 * mismatched buffers, and byte sizes of stored values. CurrentUserFallback makes the current-user
 * hive file read-only and moves XDG_CONFIG_HOME. This shows that a create or write refused for
 * access is retried under the user's own hive, while reads, not-found results, deletes and machine
 * keys keep their first result.
 */
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "core/ByteBuffer.h"
#include "core/RegistryChanges.h"
#include "core/RegistryHelpers.h"
#include "testing/RegistryFixture.h"
#include "testing/TempRoots.h"

using registry_test::RegistryTest;

namespace {

class RegistryHelpers : public RegistryTest {};

// Which native path a key created through the helpers ends up at, for each access mask.
TEST_F(RegistryHelpers, ViewRuleDefaultsTo32BitView)
{
    // Without a WOW64 flag, and with KEY_WOW64_32KEY, keys land under WOW6432Node; only
    // KEY_WOW64_64KEY reaches the plain path.
    const struct {
        uint32_t access;
        const wchar_t* created;
        const wchar_t* native;
    } cases[] = {
        {KEY_ALL_ACCESS, L"SOFTWARE\\Holvenar\\A", L"SOFTWARE\\WOW6432Node\\Holvenar\\A"},
        {KEY_ALL_ACCESS | KEY_WOW64_64KEY, L"SOFTWARE\\Holvenar\\B", L"SOFTWARE\\Holvenar\\B"},
        {KEY_ALL_ACCESS | KEY_WOW64_32KEY, L"SOFTWARE\\Holvenar\\C", L"SOFTWARE\\WOW6432Node\\Holvenar\\C"},
    };
    for (const auto& c : cases) {
        HKEY key = nullptr;
        uint32_t disposition = 0;
        ASSERT_EQ(CreateRegistryKey(HKEY_LOCAL_MACHINE, c.created, c.access, &key, &disposition), ERROR_SUCCESS);
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
        CloseRegistryKey(key);
        EXPECT_EQ(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, c.native, KEY_READ, &key), ERROR_SUCCESS)
            << platform::Utf8FromWide(c.native);
        CloseRegistryKey(key);
        // 0x300 keeps just the KEY_WOW64_64KEY and KEY_WOW64_32KEY bits, so open and delete target
        // the same view the key was created in.
        EXPECT_EQ(OpenRegistryKey(HKEY_LOCAL_MACHINE, c.created, KEY_READ | (c.access & 0x300), &key), ERROR_SUCCESS);
        CloseRegistryKey(key);
        EXPECT_EQ(DeleteRegistryKey(HKEY_LOCAL_MACHINE, c.created, c.access & 0x300), ERROR_SUCCESS);
        EXPECT_EQ(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, c.native, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    }
    HKEY key = nullptr;
    uint32_t disposition = 0;
    // The parent was created in the 32-bit view by cases A and C and survives their deletes, so
    // opening it with KEY_READ finds it.
    ASSERT_EQ(CreateRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Holvenar", KEY_READ, &key, &disposition), 0u);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    CloseRegistryKey(key);
}

// The current-user root stays with the hive it first reached; when that refuses access, the
// open or create is retried under the current user's own hive, which here has moved on.
class CurrentUserFallback : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        HKEY key = nullptr;
        ASSERT_EQ(CreateRegistryKey(HKEY_CURRENT_USER, L"Software\\Old", KEY_ALL_ACCESS, &key), 0u);
        CloseRegistryKey(key);
        m_boundHive = registry_test::UserHiveFile();
        // A read-only hive file makes every write through the bound current-user root fail with
        // access denied, which triggers the fallback.
        ASSERT_EQ(chmod(m_boundHive.c_str(), 0444), 0);
        m_previous = std::getenv("XDG_CONFIG_HOME");
        // The user's own hive follows XDG_CONFIG_HOME, so the fallback writes to a fresh "-moved"
        // location, separate from the bound file.
        setenv("XDG_CONFIG_HOME", (m_previous + "-moved").c_str(), 1);
    }
    // The environment and file mode are restored before the base TearDown so that it works on the
    // original hive again.
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_previous + "-moved", ignored);
        setenv("XDG_CONFIG_HOME", m_previous.c_str(), 1);
        chmod(m_boundHive.c_str(), 0600);
        RegistryTest::TearDown();
    }

    std::string m_boundHive;
    std::string m_previous;
};

TEST_F(CurrentUserFallback, AccessDeniedIsRetriedUnderTheUsersOwnHive)
{
    HKEY key = nullptr;
    uint32_t disposition = 0;
    ASSERT_EQ(CreateRegistryKey(HKEY_CURRENT_USER, L"Software\\Old", KEY_ALL_ACCESS, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);  // in the user's own hive
    CloseRegistryKey(key);
    ASSERT_EQ(CreateRegistryKey(HKEY_CURRENT_USER, L"Software\\New", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    CloseRegistryKey(key);
    EXPECT_NE(testing_support::ReadTextFile(registry_test::UserHiveFile()).find("Software\\New]"), std::string::npos);
    EXPECT_EQ(testing_support::ReadTextFile(m_boundHive).find("New"), std::string::npos);

    // Full access is refused on the bound hive and retried, and Software\Old now exists in the
    // moved hive from the create above.
    EXPECT_EQ(OpenRegistryKey(HKEY_CURRENT_USER, L"Software\\Old", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    CloseRegistryKey(key);
    // Reading is not refused, so it stays with the bound hive.
    EXPECT_EQ(OpenRegistryKey(HKEY_CURRENT_USER, L"Software\\Old", KEY_READ, &key), ERROR_SUCCESS);
    CloseRegistryKey(key);
    // KEY_READ stays on the bound hive, which never received Software\New.
    EXPECT_EQ(OpenRegistryKey(HKEY_CURRENT_USER, L"Software\\New", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// The window state and the expiry reminders are one write under the current user.
TEST_F(CurrentUserFallback, ChangesOfOneWriteAreRetriedUnderTheUsersOwnHive)
{
    // A whole CRegistryChanges batch under the current user falls back as one unit and lands in
    // the moved hive.
    CRegistryChanges changes(HKEY_CURRENT_USER);
    changes.CreateKey(L"Software\\Batch");
    changes.SetDword(L"Software\\Batch", L"x", 7);
    ASSERT_EQ(changes.Apply(), ERROR_SUCCESS);
    EXPECT_NE(testing_support::ReadTextFile(registry_test::UserHiveFile()).find("Software\\Batch]\n\"x\"=dword:00000007"),
              std::string::npos);
    EXPECT_EQ(testing_support::ReadTextFile(m_boundHive).find("Batch"), std::string::npos);
}

TEST_F(CurrentUserFallback, OtherFailuresAndOtherRootsAreReturnedAsTheyAre)
{
    HKEY own = nullptr;
    HKEY key = nullptr;
    // Opens the user's own hive directly, the moved one, to place a key that the bound hive lacks.
    ASSERT_EQ(platform::RegistryOpenCurrentUser(KEY_ALL_ACCESS, &own), 0u);
    ASSERT_EQ(CreateRegistryKey(own, L"Software\\OnlyThere", KEY_ALL_ACCESS, &key), 0u);
    CloseRegistryKey(key);
    CloseRegistryKey(own);
    // Not found is no access problem: no retry, although the user's own hive holds the key.
    EXPECT_EQ(OpenRegistryKey(HKEY_CURRENT_USER, L"Software\\OnlyThere", KEY_ALL_ACCESS, &key), ERROR_FILE_NOT_FOUND);
    // Deleting has no fallback.
    EXPECT_EQ(DeleteRegistryKey(HKEY_CURRENT_USER, L"Software\\Old", 0), ERROR_ACCESS_DENIED);

    // A read-only machine folder makes creation under the local-machine root fail, and that
    // failure is returned without any retry.
    const std::string machineFolder = platform::MachineRoot() + "/registry";
    std::filesystem::create_directories(machineFolder);
    ASSERT_EQ(chmod(machineFolder.c_str(), 0555), 0);
    EXPECT_EQ(CreateRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
    // The folder mode is restored so that later tests can write machine keys.
    chmod(machineFolder.c_str(), 0755);
}

TEST_F(RegistryHelpers, EnumerationReportsShortBuffersAndItsEnd)
{
    Seed("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\P\\Alpha]\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\P\\be]\n");
    HKEY key = nullptr;
    ASSERT_EQ(OpenRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\P", KEY_READ, &key), 0u);
    wchar_t name[8] = {};
    // Buffer sizes count wide characters including the terminator: "Alpha" needs 6, so 5 gives
    // ERROR_MORE_DATA, and "be" needs 3.
    const struct {
        uint32_t index;
        uint32_t buffer;
        uint32_t expected;
        const wchar_t* name;
    } cases[] = {
        {0, 8, ERROR_SUCCESS, L"Alpha"}, {0, 6, ERROR_SUCCESS, L"Alpha"}, {0, 5, ERROR_MORE_DATA, nullptr},
        {1, 3, ERROR_SUCCESS, L"be"},    {2, 8, ERROR_NO_MORE_ITEMS, nullptr},
    };
    for (const auto& c : cases) {
        uint32_t size = c.buffer;
        EXPECT_EQ(EnumRegistryKey(key, c.index, name, &size), c.expected) << c.index << "/" << c.buffer;
        if (c.name) {
            EXPECT_STREQ(name, c.name);
            // On success the size comes back as the name's length without the terminator.
            EXPECT_EQ(size, std::wcslen(c.name));
        }
    }
    CloseRegistryKey(key);
}

TEST_F(RegistryHelpers, ReadBinaryValueInsistsOnBinaryData)
{
    Seed("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\B]\n\"Bin\"=hex:01,02,03\n\"Text\"=\"ab\"\n"
         "\"Empty\"=hex:\n");
    HKEY key = nullptr;
    ASSERT_EQ(OpenRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\B", KEY_READ, &key), 0u);
    // Each case starts from "keep", so a failed read must leave the buffer as it was.
    const CByteBuffer untouched("keep");
    const struct {
        const wchar_t* name;
        bool found;
        CByteBuffer expected;
    } cases[] = {
        {L"Bin", true, CByteBuffer("\x01\x02\x03")},
        {L"Empty", true, CByteBuffer("")},
        {L"Text", false, untouched},
        {L"Missing", false, untouched},
    };
    for (const auto& c : cases) {
        // Only binary values count: text and missing values return false untouched, and an empty
        // binary value gives an empty buffer.
        CByteBuffer buffer(untouched);
        EXPECT_EQ(ReadBinaryValue(key, c.name, buffer), c.found) << platform::Utf8FromWide(c.name);
        EXPECT_TRUE(buffer.IsEqual(c.expected)) << platform::Utf8FromWide(c.name);
    }
    CloseRegistryKey(key);
}

TEST_F(RegistryHelpers, ValuesKeepTheirByteSizes)
{
    HKEY key = nullptr;
    ASSERT_EQ(CreateRegistryKey(HKEY_CURRENT_USER, L"Software\\Sizes", KEY_ALL_ACCESS, &key), 0u);
    const uint32_t number = 0x11223344;
    const char16_t text[] = u"Varnholt";
    ASSERT_EQ(SetRegistryValue(key, L"Number", REG_DWORD, &number, sizeof(number)), 0u);
    // Eight characters plus the terminator are nine 16-bit units, which is 18 bytes.
    ASSERT_EQ(SetRegistryValue(key, L"Text", REG_SZ, text, sizeof(text)), 0u);
    // The stated size is kept as given, so the empty-named value stores just 4 bytes.
    ASSERT_EQ(SetRegistryValue(key, L"", REG_SZ, text, 4), 0u);
    const struct {
        const wchar_t* name;
        uint32_t type;
        uint32_t size;
    } cases[] = {{L"Number", REG_DWORD, 4}, {L"Text", REG_SZ, 18}, {L"", REG_SZ, 4}};
    for (const auto& c : cases) {
        uint32_t type = 0;
        uint32_t size = 0;
        EXPECT_EQ(QueryRegistryValue(key, c.name, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
    }
    uint32_t read = 0;
    uint32_t size = 2;
    // A 2-byte buffer is too small for a DWORD: the query reports ERROR_MORE_DATA and writes back
    // the 4 bytes needed.
    EXPECT_EQ(QueryRegistryValue(key, L"Number", nullptr, &read, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    CloseRegistryKey(key);
}

}  // namespace
