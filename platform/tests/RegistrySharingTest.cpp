#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/RegistryHive.h"
#include "platform/RegistryMoment.h"
#include "testing/RegistryFixture.h"
#include "testing/StoreLockHolder.h"
#include "testing/TempRoots.h"
#include "testing/TimeLimits.h"

using namespace platform;
using namespace registry_test;

namespace {

std::vector<uint8_t> Number(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// Runs body in a child process; the child's exit status is body's result.
pid_t Spawn(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return pid;
}

int ExitStatus(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t WriteOne(const std::wstring& path, const std::wstring& name, const std::vector<uint8_t>& data)
{
    RegHandle key = nullptr;
    uint32_t result = RegistryCreateKey(kRegistryMachineRoot, path, kAll, &key, nullptr);
    if (result == 0) {
        result = RegistrySetValue(key, name, kRegistryBinary, data.data(), static_cast<uint32_t>(data.size()));
        RegistryCloseKey(key);
    }
    return result;
}

// Runs each body in a child process of its own, all set off at one moment; each is to end
// with 0.
void RunTogether(const std::vector<std::function<int()>>& bodies)
{
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (const std::function<int()>& body : bodies) {
        children.push_back(Spawn([&] {
            close(gate[1]);
            char go = 0;
            return read(gate[0], &go, 1) != 0 ? 2 : body();
        }));
    }
    close(gate[0]);
    close(gate[1]);  // all start at once
    for (const pid_t child : children)
        EXPECT_EQ(ExitStatus(child), 0);
}

class RegistrySharing : public RegistryTest {};

TEST_F(RegistrySharing, TwoProcessesWritingOneHiveLoseNothing)
{
    constexpr uint32_t kWrites = 150;
    std::vector<std::function<int()>> writers;
    for (const wchar_t* who : {L"first", L"second"}) {
        writers.push_back([who] {
            for (uint32_t i = 0; i < kWrites; ++i) {
                // Values of one shared key and keys of one's own, so both kinds of change meet.
                if (WriteOne(L"SOFTWARE\\Shared", std::wstring(who) + std::to_wstring(i), Number(i)) != 0 ||
                    WriteOne(L"SOFTWARE\\Shared\\" + std::wstring(who) + std::to_wstring(i % 10), L"last", Number(i)) != 0)
                    return 1;
            }
            return 0;
        });
    }
    RunTogether(writers);

    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Shared", kRead, &key), 0u);
    for (const wchar_t* who : {L"first", L"second"}) {
        for (uint32_t i = 0; i < kWrites; ++i)
            EXPECT_EQ(ReadValue(key, std::wstring(who) + std::to_wstring(i)), Number(i)) << i;
    }
    EXPECT_EQ(Subkeys(key).size(), 20u);
    RegistryCloseKey(key);
}

// Writers through two names of one hive, a link at the second leading to the first, take the
// one lock of the file they write: nothing either sets is lost.
TEST_F(RegistrySharing, TwoWritersThroughTwoNamesOfOneHiveLoseNothing)
{
    constexpr uint32_t kWrites = 100;
    const std::string first = MachineHiveFile();
    const std::string second = MachineRoot() + "/second/registry/HKLM.reg";
    std::filesystem::create_directories(std::filesystem::path(first).parent_path());
    std::filesystem::create_directories(std::filesystem::path(second).parent_path());
    ASSERT_TRUE(testing_support::WriteTextFile(first, "Windows Registry Editor Version 5.00\r\n\r\n"));
    ASSERT_EQ(symlink(first.c_str(), second.c_str()), 0);
    std::vector<std::function<int()>> writers;
    for (const std::string& name : {first, second}) {
        writers.push_back([&, name] {
            CRegistryHive hive(name, L"HKEY_LOCAL_MACHINE", false);
            for (uint32_t i = 0; i < kWrites; ++i) {
                const uint32_t result = hive.Write([&](RegistryNode& root, bool& changed) {
                    root.AddSubkey(L"SOFTWARE").AddSubkey(L"Shared").SetValue(
                        std::wstring(name == first ? L"first" : L"second") + std::to_wstring(i), kRegistryBinary, Number(i));
                    changed = true;
                    return kRegistryOk;
                });
                if (result != kRegistryOk)
                    return 1;
            }
            return 0;
        });
    }
    RunTogether(writers);

    EXPECT_TRUE(std::filesystem::is_symlink(second));
    CRegistryHive hive(first, L"HKEY_LOCAL_MACHINE", false);
    EXPECT_EQ(hive.Read([&](const RegistryNode& root) {
        const RegistryNode* shared = root.Find({L"SOFTWARE", L"Shared"});
        for (const wchar_t* who : {L"first", L"second"}) {
            for (uint32_t i = 0; i < kWrites; ++i) {
                const RegistryValue* value = shared ? shared->FindValue(who + std::to_wstring(i)) : nullptr;
                EXPECT_TRUE(value && value->data == Number(i)) << Utf8FromWide(who) << " " << i;
            }
        }
        return kRegistryOk;
    }),
              kRegistryOk);
}

namespace {

// The process waits for a file lock (a blocked flock shows in /proc/locks with its process).
bool WaitsForALock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    const std::string process = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(process) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

// A write saves the file it found, under the lock it took there: a link put at the hive's name
// while the writer waits for the lock changes neither what it reads nor what it replaces.
TEST_F(RegistrySharing, AWriteSavesTheFileItFoundThoughTheLinkChangesWhileItWaits)
{
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string name = MachineHiveFile();
    const std::string found = MachineRoot() + "/found/HKLM.reg";
    const std::string other = MachineRoot() + "/other/HKLM.reg";
    ASSERT_TRUE(testing_support::WriteTextFile(found, header + "[HKEY_LOCAL_MACHINE\\Found]\r\n\r\n"));
    ASSERT_TRUE(testing_support::WriteTextFile(other, header + "[HKEY_LOCAL_MACHINE\\Other]\r\n\r\n"));
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    ASSERT_EQ(symlink(found.c_str(), name.c_str()), 0);
    const std::string otherText = testing_support::ReadTextFile(other);
    // Both the lock beside the file and one beside the name are held: the writer waits,
    // wherever it takes its lock.
    FileDescriptor besideFile = LockFile(found + ".lock", 0644, LOCK_EX);
    FileDescriptor besideName = LockFile(name + ".lock", 0644, LOCK_EX);
    ASSERT_TRUE(besideFile && besideName);
    const pid_t writer = Spawn([&] {
        // The locks go with the descriptors, which the child has copies of.
        besideFile = FileDescriptor();
        besideName = FileDescriptor();
        CRegistryHive hive(name, L"HKEY_LOCAL_MACHINE", false);
        return static_cast<int>(hive.Write([](RegistryNode& root, bool& changed) {
            root.AddSubkey(L"Written");
            changed = true;
            return kRegistryOk;
        }));
    });
    const auto deadline = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(20));
    while (!WaitsForALock(writer) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(WaitsForALock(writer));
    const std::string moved = name + ".moved";
    ASSERT_EQ(symlink(other.c_str(), moved.c_str()), 0);
    ASSERT_EQ(rename(moved.c_str(), name.c_str()), 0);
    besideFile = FileDescriptor();
    besideName = FileDescriptor();
    EXPECT_EQ(ExitStatus(writer), 0);

    const std::string saved = testing_support::ReadTextFile(found);
    EXPECT_NE(saved.find("[HKEY_LOCAL_MACHINE\\Found]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[HKEY_LOCAL_MACHINE\\Written]"), std::string::npos) << saved;
    EXPECT_EQ(testing_support::ReadTextFile(other), otherText);
}

// While another process keeps rewriting the hive, a reader always finds every key that was
// there before, and never sees a counter go backwards.
TEST_F(RegistrySharing, ReaderSeesAConsistentHiveWhileAnotherProcessWrites)
{
    constexpr uint32_t kSeeded = 40;
    for (uint32_t i = 0; i < kSeeded; ++i)
        ASSERT_EQ(WriteOne(L"SOFTWARE\\Seed\\K" + std::to_wstring(i), L"v", Number(i)), 0u);

    const pid_t writer = Spawn([] {
        for (uint32_t i = 1; i <= 300; ++i) {
            if (WriteOne(L"SOFTWARE\\Live", L"Counter", Number(i)) != 0 ||
                WriteOne(L"SOFTWARE\\Live\\Churn" + std::to_wstring(i % 7), L"pad", std::vector<uint8_t>(i, 0x5A)) != 0)
                return 1;
        }
        return 0;
    });

    uint32_t last = 0;
    uint32_t failures = 0;
    int status = 0;
    bool running = true;
    while (running) {
        running = waitpid(writer, &status, WNOHANG) == 0;
        for (uint32_t i = 0; i < kSeeded; ++i) {
            RegHandle key = nullptr;
            if (RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Seed\\K" + std::to_wstring(i), kRead, &key) != 0 ||
                ReadValue(key, L"v") != Number(i))
                ++failures;
            RegistryCloseKey(key);
        }
        RegHandle live = nullptr;
        if (RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Live", kRead, &live) == 0) {
            const std::vector<uint8_t> counter = ReadValue(live, L"Counter");
            const uint32_t now = counter.size() == 4 ? counter[0] | (counter[1] << 8) : 0;
            if (now < last)
                ++failures;
            last = now;
            RegistryCloseKey(live);
        }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, 0u);
    RegHandle live = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Live", kRead, &live), 0u);
    EXPECT_EQ(ReadValue(live, L"Counter"), Number(300));
    RegistryCloseKey(live);
}

// A writer killed at an arbitrary point loses none of the changes it had completed, leaves
// no lock behind and leaves a hive that can be read and written.
TEST_F(RegistrySharing, KilledWriterLosesNothing)
{
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t writer = Spawn([&] {
        close(acks[0]);
        for (uint32_t i = 0;; ++i) {
            if (WriteOne(L"SOFTWARE\\Killed", L"v" + std::to_wstring(i), std::vector<uint8_t>(2048, 0x11)) != 0)
                return 1;
            if (write(acks[1], &i, sizeof(i)) != sizeof(i))
                return 2;
        }
    });
    close(acks[1]);
    uint32_t acknowledged = 0;
    for (uint32_t i = 0; i < 40; ++i)
        ASSERT_EQ(read(acks[0], &acknowledged, sizeof(acknowledged)), static_cast<ssize_t>(sizeof(acknowledged)));
    kill(writer, SIGKILL);
    ExitStatus(writer);
    close(acks[0]);

    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Killed", kAll, &key), 0u);
    for (uint32_t i = 0; i <= acknowledged; ++i)
        EXPECT_EQ(ReadValue(key, L"v" + std::to_wstring(i)).size(), 2048u) << i;
    const std::vector<uint8_t> after{1};
    EXPECT_EQ(RegistrySetValue(key, L"after", kRegistryBinary, after.data(), 1), 0u);
    RegistryCloseKey(key);
}

// Another process holds the hive's lock far longer than any save. A thread that limits its
// waits (as the GUI thread does) is refused within its limit and changes nothing; a thread of
// the same process that waits for the lock meanwhile holds up no reader of the hive; once the
// lock is let go, the waiting thread's change is saved.
TEST_F(RegistrySharing, AThreadThatLimitsItsWaitsIsRefusedWhileAnotherProcessHoldsTheLock)
{
    using std::chrono::steady_clock;
    const std::chrono::seconds kHold(30);
    const auto kPrompt = testing_support::HangLimit(std::chrono::seconds(5));
    ASSERT_EQ(WriteOne(L"SOFTWARE\\Held", L"before", Number(1)), 0u);
    testing_support::StoreLockHolder holder(MachineHiveFile() + ".lock", kHold);
    ASSERT_TRUE(holder.Held());
    std::atomic<uint32_t> waited{~0u};
    std::thread waiting([&] { waited = WriteOne(L"SOFTWARE\\Held", L"waited", Number(2)); });

    LimitRegistryLockWaits(std::chrono::milliseconds(200));
    auto start = steady_clock::now();
    EXPECT_EQ(WriteOne(L"SOFTWARE\\Held", L"refused", Number(3)), kRegistryBusy);
    EXPECT_LT(steady_clock::now() - start, kPrompt);
    LimitRegistryLockWaits(std::chrono::milliseconds(0));
    start = steady_clock::now();
    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Held", kRead, &key), 0u);
    EXPECT_EQ(ReadValue(key, L"before"), Number(1));
    EXPECT_LT(steady_clock::now() - start, kPrompt);
    EXPECT_TRUE(holder.Held());

    EXPECT_TRUE(holder.Release());
    waiting.join();
    EXPECT_EQ(waited, 0u);
    EXPECT_EQ(ReadValue(key, L"waited"), Number(2));
    EXPECT_TRUE(ReadValue(key, L"refused").empty());
    RegistryCloseKey(key);
}

// Inside a moment the hive is looked at once: a change another program makes meanwhile is read at
// the next moment, and at once by a read outside any moment.
TEST_F(RegistrySharing, AMomentReadsTheHiveAsItStoodAtItsFirstLook)
{
    ASSERT_EQ(WriteOne(L"SOFTWARE\\Moment", L"value", Number(1)), 0u);
    const auto changeElsewhere = [](uint32_t value) {
        ASSERT_EQ(ExitStatus(Spawn([value] { return static_cast<int>(WriteOne(L"SOFTWARE\\Moment", L"value", Number(value))); })), 0);
    };
    RegHandle key = nullptr;
    ASSERT_EQ(RegistryOpenKey(kRegistryMachineRoot, L"SOFTWARE\\Moment", kRead, &key), 0u);
    {
        const RegistryMoment moment;
        EXPECT_EQ(ReadValue(key, L"value"), Number(1));
        changeElsewhere(2);
        {
            const RegistryMoment nested;
            EXPECT_EQ(ReadValue(key, L"value"), Number(1));
        }
        EXPECT_EQ(ReadValue(key, L"value"), Number(1));
    }
    EXPECT_EQ(ReadValue(key, L"value"), Number(2));
    changeElsewhere(3);
    EXPECT_EQ(ReadValue(key, L"value"), Number(3));
    {
        const RegistryMoment next;
        EXPECT_EQ(ReadValue(key, L"value"), Number(3));
    }
    RegistryCloseKey(key);
}

}  // namespace
