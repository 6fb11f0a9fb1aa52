#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"
#include "core/Settings.h"
#include "testing/RegistryFixture.h"

namespace {

// Waits for a state that another process brings about; false when it never comes.
template <typename Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void SignalTerminate()
{
    EventHandle terminate = nullptr;
    ASSERT_EQ(OpenNamedEvent(&terminate, kCertRegTerminateEvent), OS_OK);
    EXPECT_EQ(SignalNamedEvent(terminate), OS_OK);
    CloseNamedEvent(terminate);
}

// Ends any instance a failed test left behind.
class CertRegProgram : public registry_test::RegistryTest {
protected:
    void TearDown() override
    {
        if (IsCertificateRegistrationRunning())
            SignalTerminate();
        RegistryTest::TearDown();
    }
};

TEST_F(CertRegProgram, RunsUntilItsTerminateEventIsSignalled)
{
    EXPECT_FALSE(IsCertificateRegistrationRunning());
    ASSERT_EQ(RunHidden(kCertRegProgram), OS_OK);
    ASSERT_TRUE(Eventually(IsCertificateRegistrationRunning));
    SignalTerminate();
    EXPECT_TRUE(Eventually([] { return !IsCertificateRegistrationRunning(); }));
}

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

}  // namespace
