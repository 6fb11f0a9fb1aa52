#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"
#include "core/Settings.h"
#include "core/tests/SimTokens.h"
#include "platform/Paths.h"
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

    // Running on, its token module would re-create its lock file and keep `rm -rf` of the machine
    // root from ever ending; the removal that started while it ran ends once it has gone.
    static void ExpectItEndsWhenItsMachineRootIsRemoved()
    {
        ASSERT_EQ(RunHidden(kCertRegProgram), OS_OK);
        ASSERT_TRUE(Eventually(IsCertificateRegistrationRunning));
        std::error_code ignored;
        std::filesystem::remove_all(platform::MachineRoot(), ignored);
        EXPECT_TRUE(Eventually([] { return !IsCertificateRegistrationRunning(); }));
        std::filesystem::remove_all(platform::MachineRoot(), ignored);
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
// turns instead. It still ends when told to, or when its root is being removed.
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

// The user's "MY" store as the files say, read without the program's store code: a
// certificate is there when its DER file, named by its SHA-1, holds it.
class TokenRegistration : public CertRegProgram {
protected:
    void SetUp() override
    {
        CertRegProgram::SetUp();
        m_certificate = platform::MachineRoot() + "/registered.der";
        const std::string fingerprint = platform::MachineRoot() + "/registered.sha1";
        ASSERT_EQ(testing_support::RunCommand(
                      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null "
                      "-subj '/CN=Registered ID' -days 30 -outform DER -out '" + m_certificate +
                      "' 2>/dev/null && openssl x509 -inform DER -in '" + m_certificate +
                      "' -noout -fingerprint -sha1 > '" + fingerprint + "'"),
                  0);
        const std::string line = testing_support::ReadTextFile(fingerprint);
        std::string sha1;
        for (size_t at = line.find('=') + 1; at < line.size(); ++at) {
            if (std::isxdigit(static_cast<unsigned char>(line[at])))
                sha1 += static_cast<char>(std::toupper(static_cast<unsigned char>(line[at])));
        }
        ASSERT_EQ(sha1.size(), 40u) << line;
        m_entry = platform::UserRoot() + "/certstores/MY/" + sha1;
    }

    void AddCertificate(const std::string& serial)
    {
        ASSERT_EQ(RunSim("add-object " + serial + " --class certificate --file '" + m_certificate +
                         "' --label 'Registered ID' --id 01"),
                  0);
    }

    void StartProgram()
    {
        ASSERT_EQ(RunHidden(kCertRegProgram), OS_OK);
        ASSERT_TRUE(Eventually(IsCertificateRegistrationRunning));
    }

    bool Registered() const
    {
        const std::string certificate = testing_support::ReadTextFile(m_certificate);
        return !certificate.empty() && testing_support::ReadTextFile(m_entry + ".der") == certificate;
    }

    // The token's label for the certificate becomes the entry's friendly name (property 11).
    std::string Properties() const { return testing_support::ReadTextFile(m_entry + ".props"); }

    std::string m_certificate;
    std::string m_entry;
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

}  // namespace
