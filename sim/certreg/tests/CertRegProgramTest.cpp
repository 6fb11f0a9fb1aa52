#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"
#include "core/Settings.h"
#include "core/tests/SimTokens.h"
#include "platform/Paths.h"
#include "testing/ChildProcesses.h"
#include "testing/RegistryFixture.h"
#include "testing/TempRoots.h"
#include "testing/TestCopy.h"
#include "testing/TimeLimits.h"

namespace {

// Waits for a state that another process brings about; false when it never comes.
template <typename Condition>
bool Eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(10));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void SignalTerminate()
{
    EventHandle terminate = nullptr;
    ASSERT_EQ(OpenNamedEvent(&terminate, kCertRegTerminateEvent), OS_OK);
    EXPECT_EQ(SignalNamedEvent(terminate), OS_OK);
    CloseNamedEvent(terminate);
}

// Ends any instance a test left running, and waits for it to go: the next test must not find it
// still running. The simulated module has one empty reader, "Reader A".
class CertRegProgram : public SimReaderTest {
protected:
    void TearDown() override
    {
        if (IsCertificateRegistrationRunning()) {
            SignalTerminate();
            EXPECT_TRUE(Eventually([] { return !IsCertificateRegistrationRunning(); }));
        }
        SimReaderTest::TearDown();
    }

    static void ExpectItRunsUntilItsTerminateEventIsSignalled()
    {
        EXPECT_FALSE(IsCertificateRegistrationRunning());
        ASSERT_EQ(RunHidden(kCertRegProgram), OS_OK);
        ASSERT_TRUE(Eventually(IsCertificateRegistrationRunning));
        // Long enough for a program whose wait failed to have ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(IsCertificateRegistrationRunning());
        SignalTerminate();
        EXPECT_TRUE(Eventually([] { return !IsCertificateRegistrationRunning(); }));
    }

    // The removal wakes its token module's wait, and it looks at the store meanwhile: nothing it
    // does puts a file back into the folders being emptied, so that one `rm -rf` removes the
    // root, and the program then ends.
    static void ExpectItEndsWhenItsMachineRootIsRemoved()
    {
        ASSERT_EQ(RunHidden(kCertRegProgram), OS_OK);
        ASSERT_TRUE(Eventually(IsCertificateRegistrationRunning));
        std::error_code error;
        std::filesystem::remove_all(platform::MachineRoot(), error);
        EXPECT_FALSE(error) << error.message();
        EXPECT_TRUE(Eventually([] { return !IsCertificateRegistrationRunning(); }));
        EXPECT_FALSE(std::filesystem::exists(platform::MachineRoot()));
    }
};

TEST_F(CertRegProgram, RunsUntilItsTerminateEventIsSignalled)
{
    ExpectItRunsUntilItsTerminateEventIsSignalled();
}

TEST_F(CertRegProgram, TerminateEndsTheRunningInstance)
{
    ASSERT_EQ(RunHidden(kCertRegProgram), OS_OK);
    ASSERT_TRUE(Eventually(IsCertificateRegistrationRunning));
    ASSERT_EQ(RunHidden("sarnevik.exe --terminate"), OS_OK);
    EXPECT_TRUE(Eventually([] { return !IsCertificateRegistrationRunning(); }));
}

TEST_F(CertRegProgram, EndsWhenItsMachineRootIsRemoved)
{
    ExpectItEndsWhenItsMachineRootIsRemoved();
}

// A user whose inotify instances (or watches) have run out, as all of the user's processes
// share them: the program cannot watch its events or its machine root, and looks at them in
// turns instead. It still ends when told to, or once its root has been removed.
class CertRegProgramWithoutInotify : public CertRegProgram, public testing::WithParamInterface<const char*> {
protected:
    // For the programs the test starts; each test's end puts the environment back.
    void SetUp() override
    {
        CertRegProgram::SetUp();
        for (const auto& [name, value] :
             testing_support::PreloadingValues(KESTROVA_BIN_DIR "/libkestrovainotifyfault.so"))
            setenv(name.c_str(), value.c_str(), 1);
        setenv("KESTROVA_INOTIFY_FAULT", GetParam(), 1);
    }
};

TEST_P(CertRegProgramWithoutInotify, RunsUntilItsTerminateEventIsSignalled)
{
    ExpectItRunsUntilItsTerminateEventIsSignalled();
}

TEST_P(CertRegProgramWithoutInotify, EndsWhenItsMachineRootIsRemoved)
{
    ExpectItEndsWhenItsMachineRootIsRemoved();
}

INSTANTIATE_TEST_SUITE_P(SpentLimits, CertRegProgramWithoutInotify, testing::Values("instances", "watches"));

TEST_F(CertRegProgram, NotifiesReaderChangesOfTheRunningInstance)
{
    ASSERT_EQ(RunHidden(kCertRegProgram), OS_OK);
    ASSERT_TRUE(Eventually(IsCertificateRegistrationRunning));
    EventHandle notification = nullptr;
    ASSERT_EQ(CreateNamedEvent(&notification, kCertRegReaderNotificationEvent), OS_OK);
    ASSERT_EQ(RunHidden("sarnevik.exe --notify"), OS_OK);
    size_t index = 99;
    EXPECT_EQ(WaitForAnyEvent(&notification, 1, &index), OS_OK);
    EXPECT_EQ(index, 0u);
    CloseNamedEvent(notification);
    SignalTerminate();
    EXPECT_TRUE(Eventually([] { return !IsCertificateRegistrationRunning(); }));
}

TEST_F(CertRegProgram, StartingItRecordsItsRunEntry)
{
    Seed("Windows Registry Editor Version 5.00\n\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
         "\"CertificateRegistration\"=\"C:\\\\old\\\\sarnevik.exe\"\n");
    RunCertificateRegistration();
    ASSERT_TRUE(Eventually(IsCertificateRegistrationRunning));
    EXPECT_EQ(GetSettings().ReadSettingString("kestrova.certreg.activated", ""), "sarnevik.exe");
}

// A certificate of the test's own and its entry in the user's "MY" store, read without the
// program's store code: a certificate is there when its DER file, named by its SHA-1, holds it.
struct TestCertificate {
    std::string file;
    std::string entry;
};

void MakeCertificate(const std::string& name, TestCertificate& made)
{
    made.file = platform::MachineRoot() + "/" + name + ".der";
    const std::string fingerprint = platform::MachineRoot() + "/" + name + ".sha1";
    ASSERT_EQ(testing_support::RunCommand(
                  "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null "
                  "-subj '/CN=" + name + "' -days 30 -outform DER -out '" + made.file +
                  "' 2>/dev/null && openssl x509 -inform DER -in '" + made.file +
                  "' -noout -fingerprint -sha1 > '" + fingerprint + "'"),
              0);
    const std::string line = testing_support::ReadTextFile(fingerprint);
    std::string sha1;
    for (size_t at = line.find('=') + 1; at < line.size(); ++at) {
        if (std::isxdigit(static_cast<unsigned char>(line[at])))
            sha1 += static_cast<char>(std::toupper(static_cast<unsigned char>(line[at])));
    }
    ASSERT_EQ(sha1.size(), 40u) << line;
    made.entry = platform::UserRoot() + "/certstores/MY/" + sha1;
}

bool IsRegistered(const TestCertificate& certificate)
{
    const std::string bytes = testing_support::ReadTextFile(certificate.file);
    return !bytes.empty() && testing_support::ReadTextFile(certificate.entry + ".der") == bytes;
}

void PutOnToken(const std::string& serial, const TestCertificate& certificate)
{
    ASSERT_EQ(RunSim("add-object " + serial + " --class certificate --file '" + certificate.file +
                     "' --label 'Registered ID' --id 01"),
              0);
}

class TokenRegistration : public CertRegProgram {
protected:
    void SetUp() override
    {
        CertRegProgram::SetUp();
        MakeCertificate("Registered ID", m_certificate);
    }

    void AddCertificate(const std::string& serial) { PutOnToken(serial, m_certificate); }

    static void StartProgram()
    {
        ASSERT_EQ(RunHidden(kCertRegProgram), OS_OK);
        ASSERT_TRUE(Eventually(IsCertificateRegistrationRunning));
    }

    bool Registered() const { return IsRegistered(m_certificate); }

    // The token's label for the certificate becomes the entry's friendly name (property 11).
    std::string Properties() const { return testing_support::ReadTextFile(m_certificate.entry + ".props"); }

    TestCertificate m_certificate;
};

TEST_F(TokenRegistration, RegistersTheCertificatesOfTheTokensPresentAtItsStart)
{
    ASSERT_EQ(RunSim("create 5231 --label Present --model 19C4040000040000 --puk 12345678 --pin 1234 "
                     "--insert 'Reader A'"),
              0);
    AddCertificate("5231");
    StartProgram();
    ASSERT_TRUE(Eventually([this] { return Registered(); }));
    EXPECT_NE(Properties().find("\n11=52656769737465726564204944\n"), std::string::npos) << Properties();
}

TEST_F(TokenRegistration, RegistersACertificateImportedIntoItsTokenOnceTheTokenIsInsertedAgain)
{
    ASSERT_EQ(RunSim("create 5232 --label Later --model 19C4040000040000 --puk 12345678 --pin 1234 "
                     "--insert 'Reader A'"),
              0);
    StartProgram();
    AddCertificate("5232");
    ASSERT_EQ(RunSim("remove 5232"), 0);
    ASSERT_EQ(RunSim("insert 5232 'Reader A'"), 0);
    EXPECT_TRUE(Eventually([this] { return Registered(); }));
}

// A user has few inotify instances, for all of the user's processes: the program holds one for
// all of its own watches (its events, its machine root), and its token module, which brings its
// own copy of the watch code, one for its store.
TEST_F(TokenRegistration, HoldsOneInotifyInstanceOfItsOwnAndOneOfItsTokenModule)
{
    ASSERT_EQ(RunSim("create 5233 --label Watched --model 19C4040000040000 --puk 12345678 --pin 1234"), 0);
    AddCertificate("5233");
    StartProgram();
    ASSERT_EQ(RunSim("insert 5233 'Reader A'"), 0);
    ASSERT_TRUE(Eventually([this] { return Registered(); }));
    const std::vector<pid_t> running = testing_support::RunningChildrenNamed("sarnevik");
    ASSERT_EQ(running.size(), 1u);
    const std::vector<std::string> files = testing_support::OpenFilesOf(running.front());
    EXPECT_EQ(std::count(files.begin(), files.end(), "anon_inode:inotify"), 2);
}

// Three tokens, each with a certificate of its own, are put into the reader one after another,
// each taking the place of the one before: each insertion is registered, and the program runs on.
// The program is started as from a terminal, so that the test reads what it says.
class RegistrationOfEveryInsertion : public CertRegProgram {
protected:
    static constexpr int kTokens = 3;

    void SetUp() override
    {
        CertRegProgram::SetUp();
        for (int i = 0; i < kTokens; ++i) {
            MakeCertificate("Inserted ID " + std::to_string(i), m_certificates[i]);
            ASSERT_EQ(RunSim("create " + Serial(i) + " --label Inserted --model 19C4040000040000 --puk 12345678 "
                             "--pin 1234"),
                      0);
            PutOnToken(Serial(i), m_certificates[i]);
        }
        m_log = platform::MachineRoot() + "/sarnevik.log";
    }

    static std::string Serial(int token) { return "524" + std::to_string(token); }

    // With the variables of the command line's start (NAME='value' ...).
    void StartProgram(const std::string& variables = std::string())
    {
        ASSERT_EQ(testing_support::RunCommand(variables + " '" KESTROVA_BIN_DIR "/sarnevik' >/dev/null 2>'" + m_log +
                                              "' &"),
                  0);
        ASSERT_TRUE(Eventually(IsCertificateRegistrationRunning));
    }

    // How many of the program's messages hold the text.
    int Said(const std::string& text) const
    {
        const std::string log = testing_support::ReadTextFile(m_log);
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++count;
        return count;
    }

    void InsertAndExpectItRegistered(int token)
    {
        if (token > 0) {
            ASSERT_EQ(RunSim("remove " + Serial(token - 1)), 0);
        }
        ASSERT_EQ(RunSim("insert " + Serial(token) + " 'Reader A'"), 0);
        EXPECT_TRUE(Eventually([this, token] { return IsRegistered(m_certificates[token]); }))
            << "insertion " << token + 1 << " of " << kTokens << "; the program said:\n"
            << testing_support::ReadTextFile(m_log);
    }

    static constexpr const char* kWaitFailed =
        "The token module's wait for slot events failed (CKR_FUNCTION_FAILED): the tokens are looked at every "
        "1000 ms instead.";
    static constexpr const char* kWaitWorks = "The token module's wait for slot events works again.";

    TestCertificate m_certificates[kTokens];
    std::string m_log;
};

// The module's slot-event wait is refused (the user's inotify instances or watches used up): the
// program looks at the slots in turns, and says so once.
class RegistrationWithoutInotify : public RegistrationOfEveryInsertion,
                                   public testing::WithParamInterface<const char*> {};

TEST_P(RegistrationWithoutInotify, RegistersEveryInsertionAndSaysWhy)
{
    std::string variables = std::string("KESTROVA_INOTIFY_FAULT=") + GetParam();
    for (const auto& [name, value] :
         testing_support::PreloadingValues(KESTROVA_BIN_DIR "/libkestrovainotifyfault.so"))
        variables += " " + name + "='" + value + "'";
    StartProgram(variables);
    for (int token = 0; token < kTokens; ++token)
        InsertAndExpectItRegistered(token);
    EXPECT_TRUE(IsCertificateRegistrationRunning());
    EXPECT_EQ(Said(kWaitFailed), 1) << testing_support::ReadTextFile(m_log);
    EXPECT_EQ(Said(kWaitWorks), 0);
}

INSTANTIATE_TEST_SUITE_P(SpentLimits, RegistrationWithoutInotify, testing::Values("instances", "watches"));

// The token store's folder goes away and comes back while the program runs: moved back, or a copy
// of it moved into its place. The module's wait fails while the folder is gone; the program looks
// at the slots meanwhile, follows the store that comes back and waits again.
struct StoreChange {
    const char* name;
    const char* away;
    const char* back;
};

void PrintTo(const StoreChange& change, std::ostream* out)
{
    *out << change.name;
}

class RegistrationAcrossStoreChanges : public RegistrationOfEveryInsertion,
                                       public testing::WithParamInterface<StoreChange> {
protected:
    static void InTheMachineRoot(const std::string& command)
    {
        ASSERT_EQ(testing_support::RunCommand("cd \"$KESTROVA_MACHINE_ROOT\" && " + command), 0) << command;
    }
};

TEST_P(RegistrationAcrossStoreChanges, RegistersEveryInsertion)
{
    StartProgram();
    InsertAndExpectItRegistered(0);
    InTheMachineRoot(GetParam().away);
    ASSERT_TRUE(Eventually([this] { return Said(kWaitFailed) == 1; }))
        << (IsCertificateRegistrationRunning() ? "running" : "ended") << "; the program said:\n"
        << testing_support::ReadTextFile(m_log);
    InTheMachineRoot(GetParam().back);
    for (int token = 1; token < kTokens; ++token)
        InsertAndExpectItRegistered(token);
    EXPECT_TRUE(IsCertificateRegistrationRunning());
    EXPECT_TRUE(Eventually([this] { return Said(kWaitWorks) == 1; })) << testing_support::ReadTextFile(m_log);
}

INSTANTIATE_TEST_SUITE_P(
    Store, RegistrationAcrossStoreChanges,
    testing::Values(StoreChange{"MovedAwayAndBack", "mv sim sim.away", "mv sim.away sim"},
                    StoreChange{"ReplacedByACopy", "cp -a sim sim.copy && mv sim sim.old", "mv sim.copy sim && rm -rf sim.old"}),
    [](const testing::TestParamInfo<StoreChange>& change) { return std::string(change.param.name); });

}  // namespace
