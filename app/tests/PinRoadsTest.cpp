/*
 * Each test drives one of the program's secret commands on the simulated tokens inside Road, the
 * way a user does: Choose picks the token's row and command, WaitForDialog finds each dialog by
 * its caption, the fields are filled and a button pressed, and Acknowledge answers the closing
 * information box. Once Road ends, the result is checked from outside the program: a login through
 * DemoTokenLogsIn or the Pkcs11 tool, the simulator's object listing, or openssl for the signature
 * PIN.
 */
#include <string>

#include "app/tests/DemoRoad.h"
#include "shell/MainMenus.h"
#include "shell/WizardDialog.h"
#include "tokenops/EnrollFingerprintDialog.h"

using namespace demo_road;
using testing_support::ReadTextFile;

namespace {

// The label is quoted so that "Demo token", with its space, stays one argument on the Pkcs11
// tool's command line.
const char kDemoToken[] = "--token-label 'Demo token'";

// The roads of the tokens' secrets, on the demo tokens.
class PinRoads : public DemoRoadTest {
protected:
    // Answers the program's information box; a command's last one ends the command.
    void Acknowledge(const wxString& text, bool last = true)
    {
        DemoRoadTest::Acknowledge(text);
        // With last false, a dialog that stays open after the box (the enrolment dialog) can be
        // pressed again without waiting for idle, since waiting for idle would not end while it is
        // open.
        if (last)
            WaitUntilIdle();
    }

    // The three fields of the change PIN dialog: the current secret and the new one twice.
    void ChangeSecret(const wxString& caption, const wxString& current, const wxString& next)
    {
        Dialog secrets = WaitForDialog(caption);
        // Fields are addressed by their order in the dialog, so the new secret at 1 and 2 fills
        // both the entry and its confirmation.
        secrets.SetTextAt(0, current);
        secrets.SetTextAt(1, next);
        secrets.SetTextAt(2, next);
        secrets.Press(wxID_OK);
    }

    // No tool outside the program logs in with the signature PIN: its verifier in the simulated
    // token's file (PBKDF2-SHA256, 10000 rounds, salt and key in hexadecimal) is checked with
    // openssl instead.
    static bool SignaturePinIs(const std::string& pin)
    {
        const std::string token =
            ReadTextFile(DemoPath("machine/sim/tokens/44454D4F30303031.token"));
        const size_t section = token.find("[pin]\nkind=20\n");
        // The verifier is searched for only from the signature PIN's section on, so another PIN's
        // verifier earlier in the file is never taken; a missing section gives npos here too,
        // which the check below catches.
        const size_t line = token.find("verifier=pbkdf2-sha256$", section);
        if (section == std::string::npos || line == std::string::npos)
            return false;
        // The line reads "verifier=pbkdf2-sha256$SALT$KEY": for "…$ab12$cd34\n" the first '$'
        // found is the one ending the prefix, so salt is "ab12" and key is "cd34", up to the
        // newline.
        const size_t salt = token.find('$', line) + 1;
        const size_t key = token.find('$', salt) + 1;
        std::string derived;
        // tr strips openssl's colons and trailing newline so the derived key is bare hexadecimal,
        // comparable with the file's.
        RunTool("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:" + pin + " -kdfopt hexsalt:" +
                    token.substr(salt, key - 1 - salt) + " -kdfopt iter:10000 PBKDF2 | tr -d ':\\n'",
                &derived);
        return derived == token.substr(key, token.find('\n', key) - key);
    }
};

TEST_F(PinRoads, ChangePin)
{
    Road([&] {
        Choose("Demo token", ID_CMD_CHANGE_PIN);
        ChangeSecret("Change PIN", "1234", "5678");
        Acknowledge("Your PIN was successfully changed!");
    });
    // Both directions are checked: the new PIN logs in and the old one no longer does.
    EXPECT_TRUE(DemoTokenLogsIn("5678"));
    EXPECT_FALSE(DemoTokenLogsIn("1234"));
}

TEST_F(PinRoads, ChangePuk)
{
    Road([&] {
        Choose("Demo token", ID_CMD_CHANGE_PUK);
        ChangeSecret("Change PUK", "12345678", "87654321");
        Acknowledge("Your PUK was successfully changed!");
    });
    // Only the right PUK lets the security officer set the PIN (to what it was).
    std::string output;
    // The security officer's login only succeeds with the new PUK; the PIN is set back to 1234,
    // which the next check confirms.
    EXPECT_EQ(Pkcs11(std::string(kDemoToken) + " --init-pin --login --login-type so --so-pin 87654321 --new-pin 1234",
                     &output),
              0)
        << output;
    EXPECT_TRUE(DemoTokenLogsIn("1234"));
}

TEST_F(PinRoads, ChangeSignaturePin)
{
    Road([&] {
        Choose("Demo token", ID_CMD_CHANGE_SIGNATURE_PIN);
        ChangeSecret("Change Signature PIN", "123456", "654321");
        Acknowledge("Your Signature PIN was successfully changed!");
    });
    EXPECT_TRUE(SignaturePinIs("654321"));
    EXPECT_FALSE(SignaturePinIs("123456"));
}

TEST_F(PinRoads, UnlockPinWithThePuk)
{
    // The PIN is locked first so that the Unlock PIN command has a locked PIN to act on.
    ASSERT_TRUE(LockDemoTokenPin());
    Road([&] {
        Choose("Demo token", ID_CMD_UNLOCK_PIN);
        Dialog method = WaitForDialog("Unlock PIN");
        method.Check("Unlock PIN using the PUK");
        method.Press(wxID_OK);
        // On this road the current secret is the PUK, and the new PIN is entered twice.
        ChangeSecret("Unlock PIN", "12345678", "2468");
        Acknowledge("Your PIN was successfully unlocked!");
    });
    EXPECT_TRUE(DemoTokenLogsIn("2468"));
}

TEST_F(PinRoads, UnlockPinOffLine)
{
    ASSERT_TRUE(LockDemoTokenPin());
    Road([&] {
        Choose("Demo token", ID_CMD_UNLOCK_PIN);
        Dialog method = WaitForDialog("Unlock PIN");
        method.Check("Unlock PIN via off-line PIN unlock");
        method.Press(wxID_OK);
        WaitForDialog("Off-line PIN unlock wizard").Press(ID_WIZARD_FORWARD);
        WaitForDialog("Step 1: Select the unlock algorithm").Press(ID_WIZARD_FORWARD);
        Dialog challenge = WaitForDialog("Step 2: Report the challenge");
        // The helpdesk's answer to the challenge the user reads out.
        std::string response;
        // The challenge is read from step 2's first field and answered by the simulator, as a
        // helpdesk would answer it.
        EXPECT_EQ(RunTool(BinPath("kestrova-sim") + " offline-response DEMO0001 --challenge '" +
                          challenge.GetTextAt(0).ToStdString() + "'",
                      &response),
                  0)
            << response;
        challenge.Press(ID_WIZARD_FORWARD);
        Dialog answer = WaitForDialog("Step 3: Enter the response and set a new PIN");
        // Trim drops the newline that ends the tool's output before the response is typed in.
        answer.SetTextAt(0, wxString(response).Trim());
        answer.SetTextAt(1, "8642");
        answer.SetTextAt(2, "8642");
        answer.Press(ID_WIZARD_FORWARD);
        WaitForDialog("PIN unlock successful").Press(ID_WIZARD_FORWARD);
        WaitUntilIdle();
    });
    EXPECT_TRUE(DemoTokenLogsIn("8642"));
}

TEST_F(PinRoads, InitialiseTheBlankToken)
{
    Road([&] {
        Choose("Blank Token", ID_CMD_INITIALISE_TOKEN);
        Dialog form = WaitForDialog("Initialise Token");
        form.SetText("label", "Road token");
        form.SetText("puk", "87654321");
        form.SetText("pukConfirm", "87654321");
        form.SetText("pin", "4321");
        form.SetText("pinConfirm", "4321");
        form.Press(wxID_OK);
        Acknowledge("The token has been initialised.");
    });
    std::string output;
    // The token listing must show the new label, and a login with the new PIN must succeed on the
    // token that now carries it.
    EXPECT_EQ(Pkcs11("-T", &output), 0) << output;
    EXPECT_NE(output.find("Road token"), std::string::npos) << output;
    EXPECT_EQ(Pkcs11("--token-label 'Road token' --login --pin 4321 --list-objects", &output), 0) << output;
}

TEST_F(PinRoads, EnrolFingerprints)
{
    const auto notEnrolled = [] {
        const std::string objects = SimObjects("DEMO0003");
        size_t count = 0;
        // Each search restarts one character past the last match, so every "not initialised" is
        // counted once.
        for (size_t at = objects.find("not initialised"); at != std::string::npos;
             at = objects.find("not initialised", at + 1))
            ++count;
        return count;
    };
    const size_t before = notEnrolled();
    Road([&] {
        Choose("Biometric token", ID_CMD_ENROL_FINGERPRINTS);
        Dialog enrol = WaitForDialog("Enrol Biometric(s)");
        enrol.SetTextAt(1, "12345678");
        enrol.Press(ID_ENROL_ENROLL);
        Acknowledge("Biometric enrolment successful!", false);
        // The user lays a finger on the sensor to verify the enrolment.
        EXPECT_EQ(RunTool(BinPath("kestrova-sim") + " finger DEMO0003 23"), 0);
        enrol.Press(ID_ENROL_VERIFY);
        Acknowledge("Verification successful!", false);
        enrol.Press(wxID_CANCEL);
        WaitUntilIdle();
    });
    // Enrolment must leave fewer entries marked not initialised than there were before it.
    EXPECT_LT(notEnrolled(), before) << SimObjects("DEMO0003");
}

}  // namespace
