// The PIN commands of the main window on the simulated module: each worker's paths as a user
// meets them, checked on the token afterwards with kestrova-sim and pkcs11-tool.
#include <algorithm>
#include <optional>

#include <wx/eventfilter.h>
#include <wx/timer.h>

#include "shell/BusyDialog.h"
#include "shell/EventLoopWait.h"
#include "shell/tests/HeldStore.h"
#include "tokenops/tests/PinOperationsFixture.h"

using namespace pin_test;

namespace {

TEST_F(PinOperationsTest, ChangesThePinAfterAWrongOneAndTheTokenTakesOnlyTheNewOne)
{
    Start("--puk 12345678 --pin 1234");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN), Codes("9999", "5678"), Codes("1234", "5678", "PIN incorrect"),
                  Box("Information", "Your PIN was successfully changed!"));
    EXPECT_TRUE(ToolLogsIn("5678"));
    EXPECT_FALSE(ToolLogsIn("1234"));
    CloseAndExit(app);
}

// Every busy box shown while it lives, as it first shows: its texts and whether it offers Cancel.
class BoxesSeen : public wxEventFilter {
public:
    struct Seen {
        std::vector<wxString> texts;
        bool cancel;
    };

    BoxesSeen() { wxEvtHandler::AddFilter(this); }
    ~BoxesSeen() override { wxEvtHandler::RemoveFilter(this); }
    BoxesSeen(const BoxesSeen&) = delete;
    BoxesSeen& operator=(const BoxesSeen&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        auto* box = dynamic_cast<CBusyDialog*>(event.GetEventObject());
        if (box && event.GetEventType() == wxEVT_SHOW && static_cast<wxShowEvent&>(event).IsShown())
            m_seen.push_back({Labels(box), box->FindWindow(wxID_CANCEL) != nullptr});
        return Event_Skip;
    }

    const std::vector<Seen>& All() const { return m_seen; }

private:
    std::vector<Seen> m_seen;
};

// The workers' boxes over a change, one command after the other: none offers Cancel, and each says
// that the change cannot be stopped, the box of a change that the token answers at once too.
TEST_F(PinOperationsTest, EveryWorkersBoxSaysItsWorkCannotBeStopped)
{
    Start("--puk 12345678 --pin 1234");
    const BoxesSeen boxes;
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN), Codes("1234", "5678"), Box("Information", "Your PIN was successfully changed!"));
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PUK), Codes("12345678", "11112222"),
                  Box("Information", "Your PUK was successfully changed!"));
    ASSERT_TRUE(EditSimPin(kAliceFile, 2, "triesLeft", "0"));
    wxTEST_DIALOG(Run(ID_CMD_UNLOCK_PIN), Codes("11112222", "2468"),
                  Box("Information", "Your PIN was successfully unlocked!"));
    const wxString cannotBeStopped = "This cannot be stopped once it has begun.";
    for (const wxString text : {"Changing the PIN...", "Changing the PUK...", "Unlocking the PIN..."}) {
        SCOPED_TRACE(text);
        const auto seen = std::find_if(boxes.All().begin(), boxes.All().end(), [&](const BoxesSeen::Seen& box) {
            return Contains(box.texts, text);
        });
        ASSERT_NE(seen, boxes.All().end());
        EXPECT_FALSE(seen->cancel);
        EXPECT_TRUE(Contains(seen->texts, cannotBeStopped));
    }
    for (const BoxesSeen::Seen& box : boxes.All()) {
        EXPECT_TRUE(box.cancel || Contains(box.texts, cannotBeStopped)) << box.texts.front();
    }
    EXPECT_TRUE(ToolLogsIn("2468"));
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, CancelEndsWithoutAMessage)
{
    Start("--puk 12345678 --pin 1234");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_SIGNATURE_PIN), CancelCodes("Change Signature PIN"));
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PUK), CancelCodes("Change PUK"));
    EXPECT_TRUE(ToolLogsIn("1234"));
    CloseAndExit(app);
}

// The PUK changes only under the security officer's login: a failed marking still logs in
// first, and the user PIN is never touched.
TEST_F(PinOperationsTest, ChangesThePukUnderTheOfficersLoginEvenWhenTheMarkingFails)
{
    Start("--puk 12345678 --pin 1234");
    Sim("fail 0001 C_FindObjectsInit 6");
    Sim("fail 0001 C_Logout 6");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PUK), Codes("87654321", "11112222"), Codes("12345678", "11112222"),
                  Box("Information", "Your PUK was successfully changed!"));
    Sim("fail 0001 C_FindObjectsInit 0");
    Sim("fail 0001 C_Logout 0");
    EXPECT_TRUE(ToolLogsIn("11112222", true));
    EXPECT_TRUE(ToolLogsIn("1234"));
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, AFailedOfficerLoginIsReportedAndChangesNothing)
{
    Start("--puk 12345678 --pin 1234");
    Sim("fail 0001 C_Login 0x30");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PUK), Codes("12345678", "11112222"), Box("Error", "Device error (CKR_DEVICE_ERROR)"));
    Sim("fail 0001 C_Login 0");
    EXPECT_TRUE(ToolLogsIn("12345678", true));
    EXPECT_TRUE(ToolLogsIn("1234"));
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, AChangeTheTokenTookIsASuccessWhateverClosingTheSessionSays)
{
    Start("--puk 12345678 --pin 1234");
    Sim("fail 0001 C_CloseSession 0x30");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN), Codes("1234", "5678"),
                  Box("Information", "Your PIN was successfully changed!"));
    Sim("fail 0001 C_CloseSession 0");
    EXPECT_TRUE(ToolLogsIn("5678"));
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, APolicyVerdictIsExplainedAndTheDialogComesBack)
{
    Start("--puk 12345678 --pin 1234 --policy-set enabled=8,p4IsWhiteList=1,p4CharList=0123456789");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN), Codes("1234", "abcd"),
                  Box("Error", "Pin not compliant with the Policy present on the token:"), CancelCodes("Change PIN"));
    EXPECT_TRUE(ToolLogsIn("1234"));
    CloseAndExit(app);
}

// The PUK change logs the security officer out right after the change; the module clears the
// verdict on logout, so it must have been read before.
TEST_F(PinOperationsTest, APukRefusedByThePolicyIsExplainedAfterTheLogout)
{
    Start("--puk 12345678 --pin 1234 --policy-set enabled=8,p4IsWhiteList=1,p4CharList=0123456789");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PUK), Codes("12345678", "abcdefgh"),
                  Box("Error", "Pin not compliant with the Policy present on the token:"), CancelCodes("Change PUK"));
    EXPECT_TRUE(ToolLogsIn("12345678", true));
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, ALockedTokenIsReportedWithoutADialog)
{
    Start("--puk 12345678 --pin 1234");
    ASSERT_TRUE(EditSimPin(kAliceFile, 2, "triesLeft", "0"));
    ASSERT_TRUE(EditSimPin(kAliceFile, 1, "triesLeft", "0"));
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN), Box("Error", "PIN locked: unlock it with Unlock PIN in the Token menu (CKR_PIN_LOCKED)"));
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, ThePinPadTakesTheUserPinAndItsWrongPinShowsItsCode)
{
    Sim("remove-reader 'Reader A'");
    Sim("add-reader 'Reader A' --pin-pad");
    Start("--puk 12345678 --pin 1234 --pin-pad-pins user");
    Sim("pinpad 'Reader A' --enter 1234 5678");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN), Box("Information", "Your PIN was successfully changed!"));
    Sim("pinpad 'Reader A' --enter 9999 4321");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN), Box("Error", "The wrong PIN was entered on the secure PIN pad\nPlease try again"));
    // The PUK is typed in the dialog: a wrong one is asked again, not a PIN-pad error.
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PUK), Codes("87654321", "11112222"), CancelCodes("Change PUK"));
    EXPECT_NE(SimOutput("objects 0001").find("kind 2  initialised  tries 2/3"), std::string::npos);
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, UnlocksTheLockedPinWithThePukAfterAWrongOne)
{
    Start("--puk 12345678 --pin 1234");
    ASSERT_TRUE(EditSimPin(kAliceFile, 2, "triesLeft", "0"));
    wxTEST_DIALOG(Run(ID_CMD_UNLOCK_PIN), Codes("87654321", "2468"), Codes("12345678", "2468", "PUK incorrect"),
                  Box("Information", "Your PIN was successfully unlocked!"));
    EXPECT_TRUE(ToolLogsIn("2468"));
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, UnlockReportsTheFailedOfficerLoginInsteadOfInitialising)
{
    Start("--puk 12345678 --pin 1234");
    Sim("fail 0001 C_Login 0x30");
    wxTEST_DIALOG(Run(ID_CMD_UNLOCK_PIN), Codes("12345678", "2468"), Box("Error", "Device error (CKR_DEVICE_ERROR)"));
    Sim("fail 0001 C_Login 0");
    EXPECT_TRUE(ToolLogsIn("1234"));
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, ChangePinOnATokenWithoutUserPinSetsTheFirstOne)
{
    Start("--puk 12345678");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN), Codes("12345678", "1357"),
                  Box("Information", "Your PIN was successfully initialised!"));
    EXPECT_TRUE(ToolLogsIn("1357"));
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, WritesTheTimeoutOrNoneAfterTheLogin)
{
    Start("--puk 12345678 --pin 1234 --timeout -1");
    auto pin = [](const char* code, bool first) {
        return ExpectDialog<CPinEntryDialog>([=](CPinEntryDialog& dialog) {
            EXPECT_EQ(Contains(Labels(&dialog), "PIN incorrect"), !first);
            FindControls<CSecureTextControl>(&dialog)[0]->SetValue(code);
            return wxID_OK;
        });
    };
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN_TIMEOUT), Timeout([](wxSlider* slider, wxCheckBox* check) {
                      EXPECT_TRUE(check->GetValue());
                      EXPECT_FALSE(slider->IsEnabled());
                      EXPECT_EQ(slider->GetValue(), 60);
                      check->SetValue(false);
                      slider->SetValue(300);
                  }),
                  pin("9999", true), pin("1234", false), Box("Information", "Your PIN timeout was successfully changed!"));
    EXPECT_NE(SimOutput("objects 0001").find("timeout 300"), std::string::npos) << SimOutput("objects 0001");
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN_TIMEOUT), Timeout([](wxSlider* slider, wxCheckBox* check) {
                      EXPECT_EQ(slider->GetValue(), 300);
                      check->SetValue(true);
                  }),
                  pin("1234", true), Box("Information", "Your PIN timeout was successfully changed!"));
    EXPECT_NE(SimOutput("objects 0001").find("timeout -1"), std::string::npos) << SimOutput("objects 0001");
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, ALoginThatFailsOtherwiseEndsTheTimeoutChange)
{
    Start("--puk 12345678 --pin 1234 --timeout 100");
    Sim("fail 0001 C_Login 0x30");
    auto pin = ExpectDialog<CPinEntryDialog>([](CPinEntryDialog& dialog) {
        FindControls<CSecureTextControl>(&dialog)[0]->SetValue("1234");
        return wxID_OK;
    });
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN_TIMEOUT), Timeout([](wxSlider*, wxCheckBox*) {}), pin,
                  Box("Error", "Device error (CKR_DEVICE_ERROR)"));
    EXPECT_NE(SimOutput("objects 0001").find("timeout 100"), std::string::npos);
    CloseAndExit(app);
}

// A biometric token initialised with a PUK longer than 8 bytes (its profile allows up to 15):
// the enrolment dialog takes that PUK as the initialisation hands it over...
TEST_F(PinOperationsTest, EnrolmentTakesTheLongPukTheInitialisationGives)
{
    Start("--puk 1234567890 --fingers 2");
    Sim("finger 0001 23 20");
    {
        CEnrollFingerprintDialog dialog(window, app.operator->(), "Alice", "1234567890", window->GetSelectedSlot(),
                                        false, false, true, true, true);
        EXPECT_TRUE(Contains(Labels(&dialog), "Maximum PUK length 15 bytes"));
        ASSERT_TRUE(FindControl<wxButton>(&dialog, ID_ENROL_ENROLL)->IsEnabled());
        wxTEST_DIALOG(Click(FindControl<wxButton>(&dialog, ID_ENROL_ENROLL)),
                      Box("Information", "Biometric enrolment successful!"));
    }
    const std::string objects = SimOutput("objects 0001");
    EXPECT_NE(objects.find("kind 3  initialised"), std::string::npos) << objects;
    CloseAndExit(app);
}

// ...and as the user types it when the enrolment is run again from the menu.
TEST_F(PinOperationsTest, EnrolmentTakesTheLongPukTheUserTypes)
{
    Start("--puk 1234567890 --fingers 2");
    Sim("finger 0001 23 20");
    DriveDialog<CEnrollFingerprintDialog> typed([&](CEnrollFingerprintDialog& dialog) {
        FindControls<CSecureTextControl>(&dialog).at(0)->SetValue("1234567890");
        ASSERT_TRUE(FindControl<wxButton>(&dialog, ID_ENROL_ENROLL)->IsEnabled());
        Click(FindControl<wxButton>(&dialog, ID_ENROL_ENROLL));
        Sim("finger 0001 20");
        Click(FindControl<wxButton>(&dialog, ID_ENROL_VERIFY));
        Click(FindControl<wxButton>(&dialog, wxID_CANCEL));
    });
    wxTEST_DIALOG(Run(ID_CMD_ENROL_FINGERPRINTS), typed, Box("Information", "Biometric enrolment successful!"),
                  Box("Information", "Verification successful!"));
    const std::string objects = SimOutput("objects 0001");
    EXPECT_NE(objects.find("kind 3  initialised"), std::string::npos) << objects;
    CloseAndExit(app);
}

TEST_F(PinOperationsTest, EnrolmentReopensAfterAWrongPukAndEnrolsTheFingers)
{
    Start("--puk 12345678 --fingers 2");
    Sim("finger 0001 23 20");
    auto typePuk = [](CEnrollFingerprintDialog& dialog, const char* puk) {
        FindControls<CSecureTextControl>(&dialog).at(0)->SetValue(puk);
        Click(FindControl<wxButton>(&dialog, ID_ENROL_ENROLL));
    };
    DriveDialog<CEnrollFingerprintDialog> wrong([&](CEnrollFingerprintDialog& dialog) {
        EXPECT_FALSE(Contains(Labels(&dialog), "PUK incorrect"));
        EXPECT_FALSE(FindControl<wxButton>(&dialog, ID_ENROL_ENROLL)->IsEnabled());
        typePuk(dialog, "87654321");
    });
    // The PUK enrols once: Close then leaves the fingers as they are, or the user checks one.
    DriveDialog<CEnrollFingerprintDialog> right([&](CEnrollFingerprintDialog& dialog) {
        EXPECT_TRUE(Contains(Labels(&dialog), "PUK incorrect"));
        typePuk(dialog, "12345678");
        EXPECT_TRUE(FindControl<wxButton>(&dialog, wxID_CANCEL)->IsEnabled());
        EXPECT_FALSE(FindControl<wxButton>(&dialog, ID_ENROL_ENROLL)->IsEnabled());
        EXPECT_FALSE(FindControls<CSecureTextControl>(&dialog).at(0)->IsEnabled());
        Sim("finger 0001 20");
        Click(FindControl<wxButton>(&dialog, ID_ENROL_VERIFY));
        Click(FindControl<wxButton>(&dialog, wxID_CANCEL));
    });
    wxTEST_DIALOG(Run(ID_CMD_ENROL_FINGERPRINTS), wrong, right, Box("Information", "Biometric enrolment successful!"),
                  Box("Information", "Verification successful!"));
    const std::string objects = SimOutput("objects 0001");
    EXPECT_NE(objects.find("kind 3  initialised"), std::string::npos) << objects;
    EXPECT_NE(objects.find("kind 4  initialised"), std::string::npos) << objects;
    CloseAndExit(app);
}

// Return in the PUK field does what the Enrol button would, and nothing while the button is
// disabled: a PUK too short enrols nothing, and once the fingers are enrolled the key no longer
// starts an enrolment that waits for fingers nobody gives and ends the dialog. Close can end the
// dialog from its opening on.
TEST_F(PinOperationsTest, ReturnInThePukFieldOnlyDoesWhatTheEnrolButtonWould)
{
    Start("--puk 12345678 --fingers 2");
    Sim("finger 0001 23 20");
    DriveDialog<CEnrollFingerprintDialog> typed([&](CEnrollFingerprintDialog& dialog) {
        auto* puk = FindControls<CSecureTextControl>(&dialog).at(0);
        auto* close = FindControl<wxButton>(&dialog, wxID_CANCEL);
        const auto returnInPuk = [&] {
            wxCommandEvent enter(wxEVT_TEXT_ENTER, puk->GetId());
            enter.SetEventObject(puk);
            puk->HandleWindowEvent(enter);
            ProcessPendingEvents();
        };
        EXPECT_TRUE(close->IsEnabled());
        Keyboard keys(puk);
        keys.Type("123");
        keys.Press(WXK_RETURN);
        EXPECT_TRUE(dialog.IsModal());
        keys.Type("45678");
        keys.Press(WXK_RETURN);
        EXPECT_TRUE(RunEventLoopUntil([&] { return !FindControl<wxButton>(&dialog, ID_ENROL_ENROLL)->IsEnabled(); }));
        returnInPuk();
        EXPECT_TRUE(dialog.IsModal());
        EXPECT_TRUE(close->IsEnabled());
        // The keys reach a control that takes them, not the disabled field.
        EXPECT_TRUE(wxWindow::FindFocus() && wxWindow::FindFocus()->IsEnabled());
        if (close->IsEnabled())
            Click(close);
    });
    wxTEST_DIALOG(Run(ID_CMD_ENROL_FINGERPRINTS), typed, Box("Information", "Biometric enrolment successful!"));
    const std::string objects = SimOutput("objects 0001");
    EXPECT_NE(objects.find("kind 3  initialised"), std::string::npos) << objects;
    CloseAndExit(app);
}

// The store held by another process while the token enrols the fingers, and again while it checks
// one: the window answers under the busy box meanwhile, and both end as they would have.
TEST_F(PinOperationsTest, EnrolmentWaitsForAStoreAnotherProcessHoldsWithTheWindowAnswering)
{
    Start("--puk 12345678 --fingers 2");
    Sim("finger 0001 23 20");
    HeldStore enrolling;
    HeldStore verifying;
    DriveDialog<CEnrollFingerprintDialog> typed([&](CEnrollFingerprintDialog& dialog) {
        FindControls<CSecureTextControl>(&dialog).at(0)->SetValue("12345678");
        ASSERT_TRUE(enrolling.Hold());
        Click(FindControl<wxButton>(&dialog, ID_ENROL_ENROLL));
        Sim("finger 0001 20");
        ASSERT_TRUE(verifying.Hold());
        Click(FindControl<wxButton>(&dialog, ID_ENROL_VERIFY));
        Click(FindControl<wxButton>(&dialog, wxID_CANCEL));
    });
    wxTEST_DIALOG(Run(ID_CMD_ENROL_FINGERPRINTS), typed, Box("Information", "Biometric enrolment successful!"),
                  Box("Information", "Verification successful!"));
    for (const HeldStore* held : {&enrolling, &verifying}) {
        EXPECT_TRUE(held->BoxShownWhileHeld());
        EXPECT_TRUE(held->ReleasedByTheTimer());
    }
    const std::string objects = SimOutput("objects 0001");
    EXPECT_NE(objects.find("kind 3  initialised"), std::string::npos) << objects;
    EXPECT_NE(objects.find("kind 4  initialised"), std::string::npos) << objects;
    CloseAndExit(app);
}

// The token's state is read again after the enrolment while another process holds the store: the
// read shows its busy box, and the dialog takes no input meanwhile, so that Enrol cannot start a
// second enrolment inside the first one's wait.
TEST_F(PinOperationsTest, TheReadAfterAnEnrolmentShowsItsBoxWithEnrolOff)
{
    Start("--puk 12345678 --fingers 2");
    Sim("finger 0001 23 20");
    std::optional<HeldStore> reading;
    std::optional<bool> boxShown;
    std::optional<bool> enrolEnabled;
    DriveDialog<CEnrollFingerprintDialog> typed([&](CEnrollFingerprintDialog& dialog) {
        auto* enrol = FindControl<wxButton>(&dialog, ID_ENROL_ENROLL);
        // Looked at once the read waits for the store: the first tick of its wait.
        wxTimer watch;
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!reading || boxShown || !WaitsRunning())
                return;
            boxShown = std::any_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), [](wxWindow* window) {
                auto* box = dynamic_cast<CBusyDialog*>(window);
                return box && box->IsShown();
            });
            enrolEnabled = enrol->IsEnabled() && dialog.IsEnabled();
            reading->StartTicking();
        });
        watch.Start(10);
        FindControls<CSecureTextControl>(&dialog).at(0)->SetValue("12345678");
        Click(enrol);
        watch.Stop();
        Click(FindControl<wxButton>(&dialog, wxID_CANCEL));
    });
    wxTEST_DIALOG(Run(ID_CMD_ENROL_FINGERPRINTS), typed, ExpectDialog<CMessageDialog>([&](CMessageDialog& box) {
                      EXPECT_TRUE(Contains(Labels(&box), "Biometric enrolment successful!"));
                      EXPECT_TRUE(reading.emplace().Hold());
                      return wxID_OK;
                  }));
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->ReleasedByTheTimer());
    EXPECT_EQ(boxShown, true);
    EXPECT_EQ(enrolEnabled, false);
    const std::string objects = SimOutput("objects 0001");
    EXPECT_NE(objects.find("kind 3  initialised"), std::string::npos) << objects;
    CloseAndExit(app);
}

}  // namespace
