/*
 * Drives the registry API through a fixture that keeps its hives as files. It checks how key and
 * value names treat case, the order in which subkeys are listed, deleting keys and how long
 * handles last, values read back through the hive file, the 32- and 64-bit views of machine
 * software, the users root, and what file permissions do. Each group is an empty subclass of the
 * fixture. Tests call the Registry* functions directly where the result code matters, and use the
 * fixture helpers where only setup is needed.
 */
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "testing/RegistryFixture.h"
#include "testing/TempRoots.h"

using namespace platform;
using namespace registry_test;

namespace {

// Empty subclass, so these key tests share the fixture's setup under their own suite name.
class RegistryKeys : public RegistryTest {};

TEST_F(RegistryKeys, NamesIgnoreCaseAndKeepIt)
{
    bool created = false;
    RegHandle key = nullptr;
    // The created flag tells a new key from an existing one; this path does not exist yet.
    ASSERT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\Holvenar\\Cards", kAll, &key, &created), 0u);
    EXPECT_TRUE(created);
    SetValue(key, L"ProfileName", kRegistryString, Sz(L"Default"));
    RegistryCloseKey(key);

    // The same path in another case opens the existing key, so created is false, and value names
    // also match without regard to case.
    ASSERT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"software\\HOLVENAR\\cards", kAll, &key, &created), 0u);
    EXPECT_FALSE(created);
    EXPECT_EQ(ReadValue(key, L"PROFILENAME"), Sz(L"Default"));
    RegistryCloseKey(key);

    // Listing gives back the case used when the key was first made, not the case used by the later
    // open.
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"Software", kRead, &key), 0u);
    EXPECT_EQ(Subkeys(key), std::vector<std::wstring>{L"Holvenar"});
    RegistryCloseKey(key);
}

TEST_F(RegistryKeys, SubkeysEnumerateInCaseInsensitiveOrderAndEnd)
{
    RegHandle parent = CreateKey(kRegistryMachineRoot, L"SOFTWARE\\Order");
    // Each new handle is closed at once; only the keys stay behind to be listed.
    for (const wchar_t* name : {L"beta", L"Alpha", L"_under", L"Gamma", L"alpha2"})
        RegistryCloseKey(CreateKey(parent, name));
    // The expected order compares names as if upper-cased: '_' then sorts after every letter,
    // where lower-casing would put it first. 'Alpha' comes before 'alpha2' because it is a prefix
    // of it.
    EXPECT_EQ(Subkeys(parent), (std::vector<std::wstring>{L"Alpha", L"alpha2", L"beta", L"Gamma", L"_under"}));

    std::wstring name;
    // Five subkeys use indexes 0 to 4, so index 5 is the first one past the end.
    EXPECT_EQ(RegistryEnumKey(parent, 5, &name), kRegistryNoMoreItems);
    // CreateKey on an existing name opens it; 'beta' has no subkeys, so even index 0 reports the
    // end.
    RegHandle leaf = CreateKey(parent, L"beta");
    EXPECT_EQ(RegistryEnumKey(leaf, 0, &name), kRegistryNoMoreItems);
    RegistryCloseKey(leaf);
    RegistryCloseKey(parent);
}

TEST_F(RegistryKeys, DeleteRemovesOnlyLeaves)
{
    RegistryCloseKey(CreateKey(kRegistryMachineRoot, L"SOFTWARE\\Tree\\Leaf"));
    // The cases run in order, and each one depends on the state the earlier ones leave.
    const struct {
        const wchar_t* path;
        uint32_t expected;
    } cases[] = {
        {L"SOFTWARE\\Tree", kRegistryAccessDenied},  // still has a subkey
        {L"SOFTWARE\\Tree\\Missing", kRegistryNotFound},
        {L"SOFTWARE\\TREE\\LEAF", kRegistryOk},
        {L"SOFTWARE\\Tree\\Leaf", kRegistryNotFound},
        {L"SOFTWARE\\Tree", kRegistryOk},
    };
    // Flag 0 is passed every time. A key is deleted only once it is empty, its name is matched
    // without regard to case, and deleting it a second time reports not found. Streaming the
    // expected code labels a failing case in the output.
    for (const auto& c : cases)
        EXPECT_EQ(RegistryDeleteKey(kRegistryMachineRoot, c.path, 0), c.expected) << c.expected;
}

TEST_F(RegistryKeys, HandlesAreCheckedAndOutliveTheirKey)
{
    RegHandle key = CreateKey(kRegistryMachineRoot, L"SOFTWARE\\Gone");
    // The key is deleted while the handle that CreateKey returned is still open.
    ASSERT_EQ(RegistryDeleteKey(kRegistryMachineRoot, L"SOFTWARE\\Gone", 0), 0u);
    const std::vector<uint8_t> data{1};
    // A write through that handle reports the deletion instead of making the key again.
    EXPECT_EQ(RegistrySetValue(key, L"v", kRegistryBinary, data.data(), 1), kRegistryKeyDeleted);
    // Closing still succeeds once. After that the handle is unknown, both to close and to queries.
    EXPECT_EQ(RegistryCloseKey(key), 0u);
    EXPECT_EQ(RegistryCloseKey(key), kRegistryInvalidHandle);
    uint32_t size = 0;
    EXPECT_EQ(RegistryQueryValue(key, L"v", nullptr, nullptr, &size), kRegistryInvalidHandle);
    // A null parent handle is rejected as invalid, not treated as a root.
    EXPECT_EQ(RegistryOpenKey(nullptr, L"SOFTWARE", kRead, &key), kRegistryInvalidHandle);
}

TEST_F(RegistryKeys, BadNamesAreRefused)
{
    RegHandle key = nullptr;
    // A line break inside a path component is refused.
    EXPECT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\Line\nBreak", kAll, &key, nullptr),
              kRegistryInvalidParameter);
    // Components have a length cap: 256 characters are refused, while the 255 on the next line are
    // accepted.
    EXPECT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\" + std::wstring(256, L'k'), kAll, &key, nullptr),
              kRegistryInvalidParameter);
    key = CreateKey(kRegistryMachineRoot, L"SOFTWARE\\" + std::wstring(255, L'k'));
    const std::vector<uint8_t> data{1};
    // The value-name check refuses a tab as well.
    EXPECT_EQ(RegistrySetValue(key, L"tab\there", kRegistryBinary, data.data(), 1), kRegistryInvalidParameter);
    // Names that a hive's lines would give back as other names: kept bytes that join into a
    // character, a character beyond Unicode. A kept byte alone reads back as it was.
    for (const std::wstring& name :
         {std::wstring(L"caf\xDCC3\xDCA9"), std::wstring(1, static_cast<wchar_t>(0x110000))}) {
        // The same refusal holds for value names and for subkey names.
        EXPECT_EQ(RegistrySetValue(key, name, kRegistryBinary, data.data(), 1), kRegistryInvalidParameter);
        RegHandle subkey = nullptr;
        EXPECT_EQ(RegistryCreateKey(key, name, kAll, &subkey, nullptr), kRegistryInvalidParameter);
    }
    EXPECT_EQ(RegistrySetValue(key, L"caf\xDCE9", kRegistryBinary, data.data(), 1), 0u);
    RegistryCloseKey(key);
}

class RegistryValues : public RegistryTest {};

TEST_F(RegistryValues, KeepTypeAndExactBytes)
{
    // Each case is a shape the hive text must keep apart from the others: an empty value name, an
    // empty string as against no bytes at all, an odd byte count, a lone surrogate, embedded line
    // breaks and nulls, DWORD data of the wrong length, a long blob, and a type that has no named
    // constant.
    const struct {
        const wchar_t* name;
        uint32_t type;
        std::vector<uint8_t> data;
    } cases[] = {
        {L"", kRegistryString, Sz(L"default value")},
        {L"Text", kRegistryString, Sz(L"Caf\u00e9 \"quoted\" C:\\path \U0001F511")},
        {L"EmptyText", kRegistryString, Sz(L"")},
        {L"NoBytes", kRegistryString, {}},
        {L"OddText", kRegistryString, {0x41, 0x00, 0x42}},
        {L"Lines", kRegistryString, Sz(L"one\r\ntwo")},
        {L"LoneSurrogate", kRegistryString, {0x00, 0xD8, 0x41, 0x00, 0x00, 0x00}},
        {L"Expand", kRegistryExpandString, Sz(L"%ProgramFiles%\\Kestrova")},
        {L"Multi", kRegistryMultiString, Sz(std::wstring(L"one\0two\0", 8))},
        {L"Number", kRegistryDword, {0x08, 0x07, 0x00, 0x00}},
        {L"ShortNumber", kRegistryDword, {0x34, 0x12}},
        {L"Big", kRegistryQword, {1, 2, 3, 4, 5, 6, 7, 8}},
        {L"Blob", kRegistryBinary, std::vector<uint8_t>(300, 0xA5)},
        {L"Nothing", kRegistryNone, {}},
        {L"Custom", 0x80000001, {0xDE, 0xAD}},
    };
    // Values go under the current-user root, whose hive file the copy below replaces.
    RegHandle key = CreateKey(kRegistryCurrentUserRoot, L"Software\\Values");
    for (const auto& c : cases)
        SetValue(key, c.name, c.type, c.data);
    RegistryCloseKey(key);

    // Read back through the file: another process's view of the same hive.
    const std::string saved = testing_support::ReadTextFile(UserHiveFile());
    testing_support::WriteTextFile(UserHiveFile() + ".copy", saved);
    std::filesystem::rename(UserHiveFile() + ".copy", UserHiveFile());

    ASSERT_EQ(RegistryOpenKey(kRegistryCurrentUserRoot, L"Software\\Values", kRead, &key), 0u);
    for (const auto& c : cases) {
        uint32_t type = 0;
        uint32_t result = 0;
        // On failure, the whole hive text is printed to show how the value was written.
        EXPECT_EQ(ReadValue(key, c.name, &type, &result), c.data) << std::string(saved);
        // Every read must succeed and give back both the type and the bytes unchanged.
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(type, c.type);
    }
    RegistryCloseKey(key);
}

TEST_F(RegistryValues, QueryReportsSizesAndShortBuffers)
{
    RegHandle key = CreateKey(kRegistryMachineRoot, L"SOFTWARE\\Sizes");
    SetValue(key, L"Name", kRegistryString, Sz(L"abc"));

    uint32_t type = 0;
    uint32_t size = 0;
    // With no buffer, the call reports only the type and the size; 8 is four two-byte units, for
    // 'abc' and its terminator.
    EXPECT_EQ(RegistryQueryValue(key, L"Name", &type, nullptr, &size), 0u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, kRegistryString);

    uint8_t small[4] = {};
    size = sizeof(small);
    // A 4-byte buffer is too short: the call fails with more-data and writes back the 8 bytes
    // needed.
    EXPECT_EQ(RegistryQueryValue(key, L"Name", nullptr, small, &size), kRegistryMoreData);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(RegistryQueryValue(key, L"Missing", nullptr, nullptr, &size), kRegistryNotFound);
    // Delete matches the name without regard to case, and a second delete finds nothing.
    EXPECT_EQ(RegistryDeleteValue(key, L"NAME"), 0u);
    EXPECT_EQ(RegistryQueryValue(key, L"Name", nullptr, nullptr, &size), kRegistryNotFound);
    EXPECT_EQ(RegistryDeleteValue(key, L"Name"), kRegistryNotFound);
    RegistryCloseKey(key);
}

TEST_F(RegistryValues, HandleRightsAreEnforced)
{
    RegistryCloseKey(CreateKey(kRegistryMachineRoot, L"SOFTWARE\\Rights"));
    RegHandle reader = nullptr;
    RegHandle writer = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Rights", kRead, &reader), 0u);
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Rights", kWrite, &writer), 0u);
    const std::vector<uint8_t> data{1, 0, 0, 0};
    uint32_t size = 4;
    // A read handle cannot write and a write handle cannot read. A read handle also cannot create
    // a child, even when it asks for full rights on that child.
    EXPECT_EQ(RegistrySetValue(reader, L"v", kRegistryDword, data.data(), 4), kRegistryAccessDenied);
    EXPECT_EQ(RegistrySetValue(writer, L"v", kRegistryDword, data.data(), 4), 0u);
    EXPECT_EQ(RegistryQueryValue(writer, L"v", nullptr, nullptr, &size), kRegistryAccessDenied);
    EXPECT_EQ(RegistryQueryValue(reader, L"v", nullptr, nullptr, &size), 0u);
    RegHandle child = nullptr;
    EXPECT_EQ(RegistryCreateKey(reader, L"Child", kAll, &child, nullptr), kRegistryAccessDenied);
    RegistryCloseKey(reader);
    RegistryCloseKey(writer);
}

class RegistryViews : public RegistryTest {};

// Where a key created through one view is found in the native view.
TEST_F(RegistryViews, ThirtyTwoBitViewOfMachineSoftwareIsRedirected)
{
    // Redirection applies only to SOFTWARE under the machine root in the 32-bit view, and matches
    // that name without regard to case. It does not nest a path that already names WOW6432Node,
    // and view 0 acts as the 64-bit view here.
    const struct {
        RegHandle root;
        const wchar_t* path;
        uint32_t view;
        const wchar_t* nativePath;
    } cases[] = {
        {kRegistryMachineRoot, L"SOFTWARE\\Holvenar\\A", kRegistryView32, L"SOFTWARE\\WOW6432Node\\Holvenar\\A"},
        {kRegistryMachineRoot, L"software\\Holvenar\\B", kRegistryView32, L"SOFTWARE\\WOW6432Node\\Holvenar\\B"},
        {kRegistryMachineRoot, L"SOFTWARE\\WOW6432Node\\C", kRegistryView32, L"SOFTWARE\\WOW6432Node\\C"},
        {kRegistryMachineRoot, L"SOFTWARE\\Holvenar\\D", kRegistryView64, L"SOFTWARE\\Holvenar\\D"},
        {kRegistryMachineRoot, L"SOFTWARE\\Holvenar\\E", 0, L"SOFTWARE\\Holvenar\\E"},
        {kRegistryMachineRoot, L"SYSTEM\\F", kRegistryView32, L"SYSTEM\\F"},
        {kRegistryCurrentUserRoot, L"SOFTWARE\\G", kRegistryView32, L"SOFTWARE\\G"},
    };
    // Each case creates the key through its own view, then opens the expected native path through
    // the 64-bit view to show where the key landed.
    for (const auto& c : cases) {
        RegistryCloseKey(CreateKey(c.root, c.path, kAll | c.view));
        RegHandle key = nullptr;
        EXPECT_EQ(RegistryOpenKey(c.root, c.nativePath, kRead | kRegistryView64, &key), 0u)
            << Utf8FromWide(c.path);
        RegistryCloseKey(key);
    }
}

TEST_F(RegistryViews, RelativeOpensFollowTheRequestedView)
{
    // A handle on native SOFTWARE; the 32-bit flag on the child create below still redirects
    // relative to this handle.
    RegHandle software = CreateKey(kRegistryMachineRoot, L"SOFTWARE", kAll | kRegistryView64);
    RegistryCloseKey(CreateKey(software, L"Holvenar", kAll | kRegistryView32));
    RegHandle key = nullptr;
    // The child lands under WOW6432Node, and a plain relative open finds it there.
    EXPECT_EQ(RegistryOpenKey(software, L"WOW6432Node\\Holvenar", kRead, &key), 0u);
    RegistryCloseKey(key);

    RegHandle redirected = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE", kRead | kRegistryView32, &redirected), 0u);
    // The 32-bit view of SOFTWARE lists the redirected contents. The native handle shows only
    // WOW6432Node, so the child was not made natively.
    EXPECT_EQ(Subkeys(redirected), std::vector<std::wstring>{L"Holvenar"});
    EXPECT_EQ(Subkeys(software), std::vector<std::wstring>{L"WOW6432Node"});
    RegistryCloseKey(redirected);
    RegistryCloseKey(software);
}

class RegistryUsers : public RegistryTest {};

TEST_F(RegistryUsers, UsersRootHoldsDefaultAndCurrentUser)
{
    std::wstring user;
    ASSERT_TRUE(WideFromUtf8(UserName(), user));
    // The users root lists the default profile and the current user's name, converted from UTF-8,
    // and nothing else.
    EXPECT_EQ(Subkeys(kRegistryUsersRoot), (std::vector<std::wstring>{L".DEFAULT", user}));

    // Lower-case '.default' reaches the same key, and the hive file records it in its stored case.
    RegistryCloseKey(CreateKey(kRegistryUsersRoot, L".default\\Software\\Cache"));
    RegistryCloseKey(CreateKey(kRegistryUsersRoot, user + L"\\Software\\Mine"));
    EXPECT_NE(testing_support::ReadTextFile(DefaultHiveFile()).find("[HKEY_USERS\\.DEFAULT\\Software\\Cache]"),
              std::string::npos);
    RegHandle key = nullptr;
    // A key made under the user's own name below the users root is seen through the current-user
    // root.
    EXPECT_EQ(RegistryOpenKey(kRegistryCurrentUserRoot, L"Software\\Mine", kRead, &key), 0u);
    RegistryCloseKey(key);
    EXPECT_EQ(RegistryOpenCurrentUser(kRead, &key), 0u);
    // The key from RegistryOpenCurrentUser holds only what this test made, the Software key.
    EXPECT_EQ(Subkeys(key), std::vector<std::wstring>{L"Software"});
    RegistryCloseKey(key);

    // Other users' names are not found when reading and are refused when creating; the default
    // profile cannot be deleted.
    EXPECT_EQ(RegistryOpenKey(kRegistryUsersRoot, L"someone-else\\Software", kRead, &key), kRegistryNotFound);
    EXPECT_EQ(RegistryCreateKey(kRegistryUsersRoot, L"someone-else", kAll, &key, nullptr), kRegistryAccessDenied);
    EXPECT_EQ(RegistryDeleteKey(kRegistryUsersRoot, L".DEFAULT", 0), kRegistryAccessDenied);
}

class RegistryAccess : public RegistryTest {};

// An administrator marks a hive read-only, or a user lacks write permission on the machine
// root: reading goes on, every change is refused with access denied and the file stays as it was.
TEST_F(RegistryAccess, ReadOnlyHiveRefusesChanges)
{
    // The key and value are written before the hive is made read-only, so the reads have something
    // to find.
    RegHandle key = CreateKey(kRegistryMachineRoot, L"SOFTWARE\\Locked\\Sub");
    SetValue(key, L"Kept", kRegistryDword, {1, 0, 0, 0});
    RegistryCloseKey(key);
    const std::string before = testing_support::ReadTextFile(MachineHiveFile());
    ASSERT_EQ(chmod(MachineHiveFile().c_str(), 0444), 0);

    EXPECT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Locked", kRead, &key), 0u);
    // Reading still works, and a missing value gives back no bytes.
    EXPECT_EQ(ReadValue(key, L"Missing").size(), 0u);
    RegistryCloseKey(key);
    // Any open that asks for write rights is refused, not only the writes themselves.
    EXPECT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Locked", kWrite, &key), kRegistryAccessDenied);
    EXPECT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Locked", kAll, &key), kRegistryAccessDenied);
    EXPECT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\Locked\\New", kAll, &key, nullptr),
              kRegistryAccessDenied);
    EXPECT_EQ(RegistryDeleteKey(kRegistryMachineRoot, L"SOFTWARE\\Locked\\Sub", 0), kRegistryAccessDenied);
    // Comparing the text shows that none of the refused changes reached the file.
    EXPECT_EQ(testing_support::ReadTextFile(MachineHiveFile()), before);
}

TEST_F(RegistryAccess, UnwritableFolderRefusesANewHive)
{
    const std::string folder = MachineRoot() + "/registry";
    std::filesystem::create_directories(folder);
    // Mode 0555 leaves the registry folder readable but lets no new file be made in it.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    RegHandle key = nullptr;
    EXPECT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\X", kAll, &key, nullptr), kRegistryAccessDenied);
    // Opening the root for reading works without a hive file and does not create one.
    EXPECT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"", kRead, &key), 0u);
    RegistryCloseKey(key);
    EXPECT_FALSE(std::filesystem::exists(MachineHiveFile()));
}

TEST_F(RegistryAccess, HiveFilesGetTheirOwnersPermissions)
{
    RegistryCloseKey(CreateKey(kRegistryMachineRoot, L"SOFTWARE\\P"));
    RegistryCloseKey(CreateKey(kRegistryCurrentUserRoot, L"Software\\P"));
    struct stat machine {};
    struct stat user {};
    ASSERT_EQ(stat(MachineHiveFile().c_str(), &machine), 0);
    ASSERT_EQ(stat(UserHiveFile().c_str(), &user), 0);
    // The machine hive is readable by everyone but writable only by its owner; the user hive is
    // private to its owner.
    EXPECT_EQ(machine.st_mode & 0777, 0644u);
    EXPECT_EQ(user.st_mode & 0777, 0600u);
}

// The current-user root is bound to its hive once; opening the current user anew follows
// the environment of the moment.
TEST_F(RegistryAccess, CurrentUserRootStaysBoundWhileOpenCurrentUserFollowsTheUser)
{
    RegistryCloseKey(CreateKey(kRegistryCurrentUserRoot, L"Software\\First"));
    const std::string firstHive = UserHiveFile();
    // The user hive's location follows XDG_CONFIG_HOME, so pointing it elsewhere stands for
    // another user's environment.
    const std::string previous = std::getenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", (previous + "-other").c_str(), 1);

    RegHandle key = nullptr;
    // The current-user root still reaches the first hive.
    EXPECT_EQ(RegistryOpenKey(kRegistryCurrentUserRoot, L"Software\\First", kRead, &key), 0u);
    RegistryCloseKey(key);
    ASSERT_EQ(RegistryOpenCurrentUser(kAll, &key), 0u);
    // A fresh open follows the new location, whose hive is empty.
    EXPECT_EQ(Subkeys(key), std::vector<std::wstring>{});
    RegistryCloseKey(key);

    // Cleanup removes the other location and restores the variable; the first hive file must still
    // exist afterwards.
    std::error_code ignored;
    std::filesystem::remove_all(previous + "-other", ignored);
    setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    EXPECT_TRUE(std::filesystem::exists(firstHive));
}

}  // namespace
