// What tests script into the simulated module with kestrova-sim: calls that fail, what a
// reader's PIN pad types, what a biometric token's sensor sees, and the PIN settings of a
// new token.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ModuleHarness.h"
#include "SimFixture.h"
#include "core/VendorDefs.h"

using namespace harness;

namespace {

class Script : public SimFixture {
protected:
    // Null PIN pointers with zero lengths leave both the old and the new PIN to the reader's PIN
    // pad.
    CK_RV SetPinOnPad(CK_SESSION_HANDLE session) { return Module()->C_SetPIN(session, nullptr, 0, nullptr, 0); }
};

// The token's object listing as kestrova-sim prints it, for the substring checks; a failing
// listing is recorded as a test failure but its text is still returned.
std::string Objects(const std::string& serial)
{
    std::string output;
    EXPECT_EQ(Sim("objects " + serial, output), 0) << output;
    return output;
}

}  // namespace

TEST_F(Script, AScriptedFaultAnswersItsCodeAfterTheNormalCalls)
{
    // "--after 1" lets one C_FindObjects through before the fault answers 0x30; the C_Logout fault
    // with code 6 has no count and strikes at once.
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R",
           "fail T C_FindObjects 0x30 --after 1", "fail T C_Logout 6"});
    const CK_SESSION_HANDLE session = Open(0);
    const std::vector<Attribute> search = {{CKA_CLASS, Ulong(CKO_KV_PIN)}, {CKA_KV_PIN_KIND, Ulong(2)}};
    EXPECT_EQ(Find(Module(), session, search).size(), 1u);
    // Find gives back an empty list when the search call fails, so the second search shows the
    // fault.
    EXPECT_TRUE(Find(Module(), session, search).empty()) << "the second search fails";
    ASSERT_EQ(Login(Module(), session, CKU_USER, "1234"), CKR_OK);
    EXPECT_EQ(Module()->C_Logout(session), static_cast<CK_RV>(CKR_FUNCTION_FAILED));
    EXPECT_EQ(Module()->C_Logout(session), static_cast<CK_RV>(CKR_FUNCTION_FAILED)) << "a fault stays";

    // Code 0 lifts the fault on C_Logout, and the next call reaches the normal path again.
    ASSERT_EQ(Sim("fail T C_Logout 0"), 0);
    EXPECT_EQ(Module()->C_Logout(session), CKR_OK) << "code 0 ends the fault";
    EXPECT_EQ(Module()->C_CloseSession(session), CKR_OK);
}

TEST_F(Script, AFaultScriptedWhileTheModuleRunsStrikesItsNextCall)
{
    // The first login and logout run before any fault is scripted; they show that the later
    // failure comes from the fault added while the module is loaded.
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R"});
    const CK_SESSION_HANDLE session = Open(0);
    ASSERT_EQ(Login(Module(), session, CKU_USER, "1234"), CKR_OK);
    ASSERT_EQ(Module()->C_Logout(session), CKR_OK);
    ASSERT_EQ(Login(Module(), session, CKU_USER, "1234"), CKR_OK);
    ASSERT_EQ(Sim("fail T C_Logout 6"), 0);
    EXPECT_EQ(Module()->C_Logout(session), static_cast<CK_RV>(CKR_FUNCTION_FAILED));
    ASSERT_EQ(Sim("fail T C_Logout 0"), 0);
    EXPECT_EQ(Module()->C_Logout(session), CKR_OK);
    EXPECT_EQ(Module()->C_CloseSession(session), CKR_OK);
}

TEST_F(Script, AFaultOnASlotCallStrikesOnlyThatToken)
{
    // Slot 0 holds reader R with token T and slot 1 holds S with U, so the fault scripted for T
    // must leave slot 1 alone.
    Start({"add-reader R", "add-reader S", "create T --puk 12345678 --insert R",
           "create U --puk 12345678 --insert S", "fail T C_OpenSession 0xE0"});
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    EXPECT_EQ(Module()->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session),
              static_cast<CK_RV>(CKR_TOKEN_NOT_PRESENT));
    EXPECT_EQ(Module()->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
}

// No fixture start here: the tool runs against whatever the test's environment holds. Each case
// gives the arguments, the exit code expected and a fragment the output must contain.
TEST(ScriptTool, RefusesBadFaultsAndEntries)
{
    ASSERT_EQ(Sim("add-reader R"), 0);
    ASSERT_EQ(Sim("add-reader P --pin-pad"), 0);
    ASSERT_EQ(Sim("create T --puk 12345678"), 0);
    const struct {
        std::string arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"fail T C_Frobnicate 6", 2, "no scriptable function"},
        {"fail T C_Login 0xZZ", 2, "the code is a number"},
        {"fail T C_Login 6 --after x", 2, "bad number for --after"},
        {"fail W C_Login 6", 1, "no token with serial \"W\""},
        {"pinpad R --enter 1234", 1, "has no PIN pad"},
        {"pinpad P", 2, "usage: kestrova-sim pinpad"},
        {"pinpad P --enter", 2, "usage: kestrova-sim pinpad"},
        {"pinpad P --cancel 1234", 2, "usage: kestrova-sim pinpad"},
        {"finger T thumb", 2, "a capture is a finger code"},
        {"finger T", 2, "usage: kestrova-sim finger"},
        {"create V --puk 12345678 --timeout soon", 1, "--timeout takes seconds"},
        {"create V --puk 12345678 --last-change 2026-01-01", 1, "YYYYMMDD"},
        {"create V --puk 12345678 --pin-pad-pins thumb", 1, "--pin-pad-pins names"},
        {"create V --blank --timeout 30", 2, "no PINs"},
    };
    for (const auto& test : cases) {
        std::string output;
        EXPECT_EQ(Sim(test.arguments, output), test.exitCode) << test.arguments << "\n" << output;
        EXPECT_NE(output.find(test.message), std::string::npos) << test.arguments << "\n" << output;
    }
}

TEST_F(Script, ThePinPadTypesWhatWasQueuedAndCancelsWhenNothingIs)
{
    // The queue is consumed in order. "1234 5678" answers C_SetPIN with the old and new PIN,
    // "--cancel" answers the next login, and "9999" is wrong because the PIN is now 5678. After
    // that the queue is empty.
    Start({"add-reader P --pin-pad", "create T --puk 12345678 --pin 1234 --pin-pad-pins user --insert P",
           "pinpad P --enter 1234 5678", "pinpad P --cancel", "pinpad P --enter 9999"});
    const CK_SESSION_HANDLE session = Open(0);
    EXPECT_EQ(SetPinOnPad(session), CKR_OK) << "old and new PIN from the pad";
    EXPECT_EQ(Module()->C_Login(session, CKU_USER, nullptr, 0), static_cast<CK_RV>(CKR_FUNCTION_CANCELED));
    EXPECT_EQ(Module()->C_Login(session, CKU_USER, nullptr, 0), static_cast<CK_RV>(CKR_PIN_INCORRECT));
    EXPECT_EQ(Module()->C_Login(session, CKU_USER, nullptr, 0), static_cast<CK_RV>(CKR_FUNCTION_CANCELED))
        << "an empty queue cancels at once";
    // A PIN passed in the call still works on a pad reader; the listing then shows all 3 tries
    // again after the wrong 9999.
    EXPECT_EQ(Login(Module(), session, CKU_USER, "5678"), CKR_OK);
    EXPECT_NE(Objects("T").find("kind 2  initialised  tries 3/3"), std::string::npos) << Objects("T");
}

TEST_F(Script, ABiometricTokenEnrolsAndMatchesTheScriptedFingers)
{
    // T has three finger PINs and a PUK only; the SO login lets C_InitPIN enrol from the sensor's
    // queued captures.
    Start({"add-reader R", "create T --puk 12345678 --fingers 3 --insert R"});
    const CK_SESSION_HANDLE session = Open(0);
    ASSERT_EQ(Login(Module(), session, CKU_SO, "12345678"), CKR_OK);
    // With no capture queued the sensor cancels instead of waiting.
    EXPECT_EQ(Module()->C_InitPIN(session, nullptr, 0), static_cast<CK_RV>(CKR_FUNCTION_CANCELED)) << "no finger";
    ASSERT_EQ(Sim("finger T 23 20"), 0);
    ASSERT_EQ(Module()->C_InitPIN(session, nullptr, 0), CKR_OK);
    ASSERT_EQ(Module()->C_Logout(session), CKR_OK);

    const CK_OBJECT_HANDLE first = PinObject(session, KV_PIN_KIND_FINGER_FIRST);
    const CK_OBJECT_HANDLE third = PinObject(session, KV_PIN_KIND_FINGER_FIRST + 2);
    EXPECT_EQ(ReadUlong(Module(), session, first, CKA_KV_PIN_TYPE), 23u);
    // The initialised attribute is one byte: 1 for the enrolled first finger, 0 for the third,
    // which this enrolment did not reach.
    EXPECT_EQ(Read(Module(), session, first, CKA_KV_PIN_INITIALIZED), std::string(1, '\1'));
    EXPECT_EQ(Read(Module(), session, third, CKA_KV_PIN_INITIALIZED), std::string(1, '\0'));

    // Four captures for four logins: an unenrolled code 18 and "mismatch" both fail as incorrect,
    // "cancel" cancels, and 20, queued at enrolment, logs in.
    ASSERT_EQ(Sim("finger T 18 mismatch cancel 20"), 0);
    EXPECT_EQ(Module()->C_Login(session, CKU_USER, nullptr, 0), static_cast<CK_RV>(CKR_PIN_INCORRECT));
    EXPECT_EQ(Module()->C_Login(session, CKU_USER, nullptr, 0), static_cast<CK_RV>(CKR_PIN_INCORRECT));
    EXPECT_EQ(Module()->C_Login(session, CKU_USER, nullptr, 0), static_cast<CK_RV>(CKR_FUNCTION_CANCELED));
    EXPECT_EQ(Module()->C_Login(session, CKU_USER, nullptr, 0), CKR_OK);
}

TEST_F(Script, ANewTokenTakesItsTimeoutChangeDateAndPinPadFlags)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --timeout -1 --last-change 20260101 "
                           "--pin-pad-pins puk,user --insert R",
           "create U --puk 12345678 --pin 1234 --timeout 300"});
    const std::string t = Objects("T");
    EXPECT_NE(t.find("kind 2  initialised  tries 3/3  length 4-15  timeout -1  changed 20260101 [pin pad]"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("kind 1  initialised"), std::string::npos);
    // Differing first and last positions mean "[pin pad]" appears at least twice, once for the
    // user PIN and once for the PUK.
    EXPECT_NE(t.find("[pin pad]"), t.rfind("[pin pad]")) << "the PUK is on the pad too\n" << t;
    EXPECT_NE(Objects("U").find("timeout 300"), std::string::npos) << Objects("U");
}

TEST(ScriptTool, MakesAMissingMachineRoot)
{
    const std::string root = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/fresh/below";
    std::string output;
    ASSERT_EQ(Sim("add-reader R", output), 0) << output;
    // setenv changes this process's environment, which the kestrova-sim runs started afterwards
    // inherit.
    setenv("KESTROVA_MACHINE_ROOT", root.c_str(), 1);
    EXPECT_EQ(Sim("add-reader R", output), 0) << output;
    EXPECT_EQ(Sim("list", output), 0);
    EXPECT_NE(output.find("\"R\""), std::string::npos) << output;
}
