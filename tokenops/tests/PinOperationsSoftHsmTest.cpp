// The PIN and PUK changes and the unlock on SoftHSM2, a module without the card's own PIN
// objects, checked with pkcs11-tool.
#include "testing/SoftHsmModule.h"
#include "tokenops/tests/PinOperationsFixture.h"

using namespace pin_test;

namespace {

const std::string kSoftHsm = std::string(kSoftHsmLibrary) + " --token-label 'Soft Token'";

class PinOperationsSoftHsmTest : public PinOperationsTest {
protected:
    void SetUp() override
    {
        if (!UseSoftHsmAsTokenModule("Soft Token"))
            GTEST_SKIP() << "SoftHSM2 is not installed";
        PinOperationsTest::SetUp();
        Launch("Soft Token");
    }
};

// Without the marking the PUK is still changed under the officer's login; the user PIN stays.
TEST_F(PinOperationsSoftHsmTest, ChangesThePukAndLeavesTheUserPin)
{
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PUK), Codes("12345678", "87654321"),
                  Box("Information", "Your PUK was successfully changed!"));
    EXPECT_TRUE(ToolLogsIn("87654321", true, kSoftHsm));
    EXPECT_FALSE(ToolLogsIn("12345678", true, kSoftHsm));
    EXPECT_TRUE(ToolLogsIn("1234", false, kSoftHsm));
    CloseAndExit(app);
}

TEST_F(PinOperationsSoftHsmTest, UnlocksThePinWithThePuk)
{
    wxTEST_DIALOG(Run(ID_CMD_UNLOCK_PIN), Codes("11111111", "2468"), Codes("12345678", "2468"),
                  Box("Information", "Your PIN was successfully unlocked!"));
    EXPECT_TRUE(ToolLogsIn("2468", false, kSoftHsm));
    EXPECT_TRUE(ToolLogsIn("12345678", true, kSoftHsm));
    CloseAndExit(app);
}

// The user PIN's change marks the card's PIN object first; a module without one refuses the
// change, and the PIN stays as it was.
TEST_F(PinOperationsSoftHsmTest, AUserPinChangeWithoutThePinObjectIsRefused)
{
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN), Codes("1234", "5678"), Box("Error", "Device error (CKR_FUNCTION_FAILED)"));
    EXPECT_TRUE(ToolLogsIn("1234", false, kSoftHsm));
    CloseAndExit(app);
}

}  // namespace
