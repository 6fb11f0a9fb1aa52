#include <cstdlib>

#include "core/CryptokiLibrary.h"
#include "core/tests/HoldingModuleControl.h"
#include "core/tests/SimTokens.h"
#include "shell/EventLoopWait.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

// A test that ends with a window's clean-up still inside the module: the tests' module reset
// (testing/ModuleReset.cpp) waits for it before it finalises and unloads the module, as the
// program's end does. Unloaded under the logout, the holding module ends the process.
TEST(ModuleResetTest, ALogoutStillInsideTheModuleWhenATestEndsReturnsBeforeTheModuleGoes)
{
    UseHoldingModule();
    // Longer than the rest of the test and its end take until the reset.
    setenv("KESTROVA_HOLD_LOGOUT_MS", "500", 1);
    ASSERT_EQ(RunSim("add-reader 'Reader A'"), 0);
    ASSERT_EQ(RunSim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'"), 0);
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CK_SLOT_ID slot = 0;
    CK_ULONG count = 1;
    ASSERT_EQ(functions->C_GetSlotList(CK_TRUE, &slot, &count), CKR_OK);
    ASSERT_EQ(count, 1u);
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(functions->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    ASSERT_EQ(functions->C_Login(session, CKU_USER, pin, sizeof pin), CKR_OK);
    StartModuleCallOffGuiThread([functions, session] {
        functions->C_Logout(session);
        functions->C_CloseSession(session);
    });
    EXPECT_TRUE(ModuleCallsStillRunning());
}

}  // namespace
