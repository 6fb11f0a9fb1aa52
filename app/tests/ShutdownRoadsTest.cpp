#include <string>

#include "app/tests/DemoRoad.h"
#include "app/tests/ProgramProcess.h"
#include "core/tests/RegistrySeed.h"

using namespace demo_road;

namespace {

// The program as a session's end or a kill from the command line ends it (SIGTERM), with a box
// open that it did not open for a command.
class ShutdownRoads : public DemoRoadTest {
protected:
    static int Sim(const std::string& arguments)
    {
        return RunTool("'" + BinPath("kestrova-sim") + "' " + arguments);
    }
};

// A token whose PIN and PUK are locked, inserted while the program runs, brings up the "Token
// locked" notice from the token change itself; the terminate signal ends that notice and the
// program.
TEST_F(ShutdownRoads, TerminateWhileATokenLockedNoticeIsOpenEndsTheProgram)
{
    app_test::SeedMachineHive("[" + PRODUCT_KEY_32 + "]\n\"ShowDialogOnTokenLocked\"=dword:00000001\n");
    ASSERT_EQ(Sim("add-reader 'Kestrova Virtual Reader 4'"), 0);
    ASSERT_EQ(Sim("create LOCK0001 --label 'Locked token' --puk 12345678 --pin 1234 --pin-tries 1 --puk-tries 1 "
                  "--insert 'Kestrova Virtual Reader 4'"),
              0);
    std::string output;
    EXPECT_NE(Pkcs11("--token-label 'Locked token' --login --pin 0000 -O", &output), 0) << output;
    EXPECT_NE(Pkcs11("--token-label 'Locked token' --session-rw --login --login-type so --so-pin 00000000 -O", &output), 0)
        << output;
    ASSERT_EQ(Sim("remove 'Kestrova Virtual Reader 4'"), 0);

    ProgramProcess program({});
    ASSERT_FALSE(WaitForWindow("Varnholt").empty());
    ASSERT_EQ(Sim("insert LOCK0001 'Kestrova Virtual Reader 4'"), 0);
    ASSERT_FALSE(WaitForWindow("Token locked - Locked token").empty());
    EXPECT_EQ(program.Terminate(), 0);
}

}  // namespace
