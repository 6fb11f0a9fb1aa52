#include <chrono>
#include <functional>
#include <sys/stat.h>

#include "testing/RegistryFixture.h"
#include "testing/StoreLockHolder.h"
#include "testing/TempRoots.h"

using namespace platform;
using namespace registry_test;
using testing_support::ReadTextFile;

namespace {

using Kind = RegistryChange::Kind;

const std::string kSeed = "Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n\"Old\"=\"old\"\n\"Gone\"=dword:00000001\n\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept\\Sub]\n\"Leaf\"=dword:00000002\n\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\\A\\B]\n\"Deep\"=dword:00000003\n\n"
                          "[HKEY_USERS\\.DEFAULT\\Software\\Default]\n\"Old\"=\"old\"\n";

RegistryChange Change(Kind kind, const std::wstring& path, const std::wstring& name = L"",
                      const std::vector<uint8_t>& data = {}, uint32_t type = kRegistryString)
{
    RegistryChange change;
    change.kind = kind;
    change.path = path;
    change.name = name;
    change.type = type;
    change.data = data;
    return change;
}

std::wstring CurrentUser()
{
    std::wstring user;
    WideFromUtf8(UserName(), user);
    return user;
}

RegistryChange Set(const std::wstring& path, const std::wstring& name, const std::wstring& text)
{
    return Change(Kind::SetValue, path, name, Sz(text));
}

class RegistryChanges : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        Seed(kSeed);
    }

    void TearDown() override
    {
        LimitRegistryLockWaits(std::chrono::milliseconds(0));
        RegistryTest::TearDown();
    }

    // The value's bytes as a fresh handle reads them; empty when the key or value is missing.
    static std::vector<uint8_t> Value(RegHandle root, const std::wstring& path, const std::wstring& name)
    {
        RegHandle key = nullptr;
        if (RegistryOpenKey(root, path, kRead, &key) != 0)
            return {};
        std::vector<uint8_t> data = ReadValue(key, name);
        RegistryCloseKey(key);
        return data;
    }

    static bool KeyExists(const std::wstring& path)
    {
        RegHandle key = nullptr;
        if (RegistryOpenKey(kRegistryMachineRoot, path, kRead, &key) != 0)
            return false;
        RegistryCloseKey(key);
        return true;
    }

    static std::string Hives() { return ReadTextFile(MachineHiveFile()) + ReadTextFile(DefaultHiveFile()); }
};

struct ChangesCase {
    const char* what;
    RegHandle parent;
    std::vector<RegistryChange> changes;
    uint32_t result;
    // Whether they alter nothing, so that another program's lock does not refuse them.
    bool inEffect;
    std::function<void()> check;
};

// Each row twice: first while another process holds the hive's lock, where a thread that limits
// its waits is refused and the hive file keeps every byte (only changes that are all in effect
// need no lock); then with the lock free, where a refused row also keeps every byte, and a
// carried-out row leaves what its check expects, as a fresh read of the file shows.
TEST_F(RegistryChanges, AreAllCarriedOutInOneWriteOrNoneIs)
{
    const auto kept = [] {
        EXPECT_EQ(Value(kRegistryMachineRoot, L"SOFTWARE\\Kept", L"Old"), Sz(L"old"));
        EXPECT_FALSE(KeyExists(L"SOFTWARE\\New"));
        EXPECT_TRUE(KeyExists(L"SOFTWARE\\Tree\\A\\B"));
    };
    const ChangesCase cases[] = {
        {"creations and sets",
         kRegistryMachineRoot,
         {Change(Kind::CreateKey, L"SOFTWARE\\New\\Task"), Set(L"SOFTWARE\\New\\Task", L"Type", L"Application"),
          Change(Kind::SetValue, L"SOFTWARE\\New\\Task", L"Priority", {1, 0, 0, 0}, kRegistryDword),
          Set(L"SOFTWARE\\Kept", L"Old", L"new")},
         kRegistryOk,
         false,
         [] {
             EXPECT_EQ(Value(kRegistryMachineRoot, L"SOFTWARE\\New\\Task", L"Type"), Sz(L"Application"));
             EXPECT_EQ(Value(kRegistryMachineRoot, L"SOFTWARE\\New\\Task", L"Priority"),
                       (std::vector<uint8_t>{1, 0, 0, 0}));
             EXPECT_EQ(Value(kRegistryMachineRoot, L"SOFTWARE\\Kept", L"Old"), Sz(L"new"));
         }},
        {"deletions",
         kRegistryMachineRoot,
         {Change(Kind::DeleteValue, L"SOFTWARE\\Kept", L"Gone"), Change(Kind::DeleteKey, L"SOFTWARE\\Kept\\Sub"),
          Change(Kind::DeleteTree, L"SOFTWARE\\Tree")},
         kRegistryOk,
         false,
         [] {
             EXPECT_TRUE(Value(kRegistryMachineRoot, L"SOFTWARE\\Kept", L"Gone").empty());
             EXPECT_EQ(Value(kRegistryMachineRoot, L"SOFTWARE\\Kept", L"Old"), Sz(L"old"));
             EXPECT_FALSE(KeyExists(L"SOFTWARE\\Kept\\Sub"));
             EXPECT_FALSE(KeyExists(L"SOFTWARE\\Tree"));
         }},
        {"a key made and removed again in one write",
         kRegistryMachineRoot,
         {Change(Kind::CreateKey, L"SOFTWARE\\New"), Set(L"SOFTWARE\\New", L"Type", L"x"),
          Change(Kind::DeleteTree, L"SOFTWARE\\New"), Change(Kind::DeleteValue, L"SOFTWARE\\Kept", L"Gone")},
         kRegistryOk,
         false,
         [] {
             EXPECT_FALSE(KeyExists(L"SOFTWARE\\New"));
             EXPECT_TRUE(Value(kRegistryMachineRoot, L"SOFTWARE\\Kept", L"Gone").empty());
         }},
        {"what is there already",
         kRegistryMachineRoot,
         {Change(Kind::CreateKey, L"SOFTWARE\\Kept\\Sub"), Set(L"SOFTWARE\\Kept", L"Old", L"old"),
          Change(Kind::DeleteValue, L"SOFTWARE\\Kept", L"Nothing"), Change(Kind::DeleteKey, L"SOFTWARE\\Nowhere"),
          Change(Kind::DeleteTree, L"SOFTWARE\\Nowhere\\Deeper")},
         kRegistryOk,
         true,
         kept},
        {"a value for a key that is neither there nor made first",
         kRegistryMachineRoot,
         {Change(Kind::CreateKey, L"SOFTWARE\\New"), Set(L"SOFTWARE\\Kept", L"Old", L"new"),
          Set(L"SOFTWARE\\Missing", L"Type", L"x")},
         kRegistryNotFound,
         false,
         kept},
        {"a key that still has subkeys",
         kRegistryMachineRoot,
         {Set(L"SOFTWARE\\Kept", L"Old", L"new"), Change(Kind::CreateKey, L"SOFTWARE\\New"),
          Change(Kind::DeleteKey, L"SOFTWARE\\Tree")},
         kRegistryAccessDenied,
         false,
         kept},
        {"a value name the hive file cannot hold",
         kRegistryMachineRoot,
         {Change(Kind::CreateKey, L"SOFTWARE\\New"), Set(L"SOFTWARE\\New", L"Bad\x01name", L"x")},
         kRegistryInvalidParameter,
         false,
         kept},
        {"two hives",
         kRegistryUsersRoot,
         {Set(L".DEFAULT\\Software\\Default", L"Old", L"new"), Set(CurrentUser(), L"Old", L"new")},
         kRegistryInvalidParameter,
         false,
         [] { EXPECT_EQ(Value(kRegistryUsersRoot, L".DEFAULT\\Software\\Default", L"Old"), Sz(L"old")); }},
    };
    const std::chrono::seconds kHold(60);
    for (const ChangesCase& row : cases) {
        SCOPED_TRACE(row.what);
        RemoveHives();
        Seed(kSeed);
        const std::string before = Hives();
        {
            testing_support::StoreLockHolder holder(MachineHiveFile() + ".lock", kHold);
            ASSERT_TRUE(holder.Held());
            LimitRegistryLockWaits(std::chrono::milliseconds(100));
            const uint32_t held = RegistryWriteChanges(row.parent, kAll, row.changes);
            LimitRegistryLockWaits(std::chrono::milliseconds(0));
            if (row.result == kRegistryInvalidParameter)
                EXPECT_EQ(held, kRegistryInvalidParameter) << "refused before the lock is asked for";
            else
                EXPECT_EQ(held, row.inEffect ? kRegistryOk : kRegistryBusy);
            EXPECT_EQ(Hives(), before);
            kept();
        }
        EXPECT_EQ(RegistryWriteChanges(row.parent, kAll, row.changes), row.result);
        if (row.result != kRegistryOk || row.inEffect) {
            EXPECT_EQ(Hives(), before);
        }
        row.check();
    }
}

// A change to what is there already asks for no lock: a probe of the right to write is not
// refused because another program saves meanwhile. The hive must still be writable.
TEST_F(RegistryChanges, WritingWhatIsThereTakesNoLockButNeedsAWritableHive)
{
    RegHandle key = CreateKey(kRegistryMachineRoot, L"SOFTWARE\\Kept");
    const std::vector<uint8_t> old = Sz(L"old");
    const std::string before = Hives();
    {
        testing_support::StoreLockHolder holder(MachineHiveFile() + ".lock", std::chrono::seconds(60));
        ASSERT_TRUE(holder.Held());
        LimitRegistryLockWaits(std::chrono::milliseconds(100));
        EXPECT_EQ(RegistrySetValue(key, L"Old", kRegistryString, old.data(), static_cast<uint32_t>(old.size())), 0u);
        const std::vector<uint8_t> changed = Sz(L"changed");
        EXPECT_EQ(RegistrySetValue(key, L"Old", kRegistryString, changed.data(), static_cast<uint32_t>(changed.size())),
                  kRegistryBusy);
        LimitRegistryLockWaits(std::chrono::milliseconds(0));
    }
    EXPECT_EQ(Hives(), before);
    ASSERT_EQ(chmod(MachineHiveFile().c_str(), 0444), 0);
    EXPECT_EQ(RegistrySetValue(key, L"Old", kRegistryString, old.data(), static_cast<uint32_t>(old.size())),
              kRegistryAccessDenied);
    RegistryCloseKey(key);
}

// A damaged hive is read only up to its damage, and what lies after it is unknown: changes that
// look in effect on the part read (a key or value after the damage seen as gone, a value before it
// as set) are refused as every write on that hive is, and the file keeps every byte.
TEST_F(RegistryChanges, DamagedHiveRefusesChangesThatLookInEffectOnThePartRead)
{
    const std::string damaged = "Windows Registry Editor Version 5.00\n\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n\"Old\"=\"old\"\n\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\n\"w\"=what is this\n\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\After]\n\"Value\"=dword:00000001\n\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\After\\Sub]\n";
    const struct {
        const char* what;
        RegistryChange change;
    } cases[] = {
        {"a tree after the damage deleted", Change(Kind::DeleteTree, L"SOFTWARE\\After")},
        {"a key after the damage deleted", Change(Kind::DeleteKey, L"SOFTWARE\\After\\Sub")},
        {"a value after the damage deleted", Change(Kind::DeleteValue, L"SOFTWARE\\After", L"Value")},
        {"a value before the damage set as it is", Set(L"SOFTWARE\\Kept", L"Old", L"old")},
        {"a key before the damage created", Change(Kind::CreateKey, L"SOFTWARE\\Kept")},
    };
    RemoveHives();
    ASSERT_TRUE(testing_support::WriteTextFile(MachineHiveFile(), damaged));
    // What a single write answers on that hive.
    RegHandle key = nullptr;
    ASSERT_EQ(RegistryCreateKey(kRegistryMachineRoot, L"SOFTWARE\\New", kAll, &key, nullptr), kRegistryCorrupt);
    const std::string detail = RegistryFailureDetail(kRegistryCorrupt);
    EXPECT_NE(detail.find("damaged"), std::string::npos) << detail;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(RegistryWriteChanges(kRegistryMachineRoot, kAll, {row.change}), kRegistryCorrupt);
        EXPECT_EQ(RegistryFailureDetail(kRegistryCorrupt), detail);
        EXPECT_EQ(ReadTextFile(MachineHiveFile()), damaged);
    }
    // The single calls answer the same: a key after the damage deleted on its own.
    for (const wchar_t* path : {L"SOFTWARE\\After\\Sub", L"SOFTWARE\\Kept\\Missing"}) {
        EXPECT_EQ(RegistryDeleteKey(kRegistryMachineRoot, path, kAll), kRegistryCorrupt);
        EXPECT_EQ(RegistryFailureDetail(kRegistryCorrupt), detail);
    }
    EXPECT_EQ(ReadTextFile(MachineHiveFile()), damaged);
}

}  // namespace
