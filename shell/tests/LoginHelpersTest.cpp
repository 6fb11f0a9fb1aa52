#include <algorithm>
#include <future>
#include <memory>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "core/CryptokiLibrary.h"
#include "core/TokenState.h"
#include "core/tests/SimTokens.h"
#include "shell/BusyDialog.h"
#include "shell/DialogDispatcher.h"
#include "shell/EventLoopWait.h"
#include "shell/LoginHelpers.h"
#include "shell/MessageDialog.h"
#include "shell/PinEntryDialog.h"
#include "shell/SecureTextControl.h"
#include "shell/tests/BusyBoxShown.h"
#include "shell/tests/HeldStore.h"
#include "shell/tests/OnWorker.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

constexpr CK_SLOT_ID kSlot = 0;

bool Contains(const std::vector<wxString>& labels, const wxString& text)
{
    return std::any_of(labels.begin(), labels.end(), [&](const wxString& label) { return label.Contains(text); });
}

// Types the PIN into the PIN entry dialog and confirms it.
ExpectDialog<CPinEntryDialog> TypePin(const wxString& pin)
{
    return ExpectDialog<CPinEntryDialog>([pin](CPinEntryDialog& dialog) {
        FindControls<CSecureTextControl>(&dialog).at(0)->SetValue(pin);
        return wxID_OK;
    });
}

ExpectDialog<CPinEntryDialog> CancelPinEntry()
{
    return ExpectDialog<CPinEntryDialog>([](CPinEntryDialog&) { return wxID_CANCEL; });
}

// Logins on a token of the simulated module in "Reader A", from a worker thread through the
// dialog dispatcher and on the GUI thread.
class LoginTest : public GuiTest {
protected:
    LoginTest() : m_owner(new wxFrame(nullptr, wxID_ANY, "Varnholt")), m_dispatcher(m_owner) {}
    ~LoginTest() override { m_owner->Destroy(); }

    void SetUp() override { Sim("add-reader 'Reader A'"); }

    void TearDown() override
    {
        if (m_session != CK_INVALID_HANDLE)
            Functions()->C_CloseSession(m_session);
        StopCryptokiLibrary();
        DestroyCryptokiLibrary();
        GuiTest::TearDown();
    }

    static void Sim(const std::string& arguments) { ASSERT_EQ(RunSim(arguments), 0) << arguments; }
    static CK_FUNCTION_LIST_PTR Functions() { return GetCryptokiLibrary()->GetFunctionList(); }

    static CTokenState Token(CK_SLOT_ID slot = kSlot)
    {
        CTokenState state;
        state.RefreshFromSlot(slot);
        return state;
    }

    CK_SESSION_HANDLE Session()
    {
        if (m_session == CK_INVALID_HANDLE) {
            EXPECT_EQ(Functions()->C_OpenSession(kSlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &m_session),
                      CKR_OK);
        }
        return m_session;
    }

    bool LoggedIn()
    {
        CK_SESSION_INFO info{};
        Functions()->C_GetSessionInfo(Session(), &info);
        return info.state == CKS_RW_USER_FUNCTIONS;
    }

    CK_RV LoginFromWorker(const CTokenState& state, bool firstAttempt = true)
    {
        return LoginFromWorker(Session(), state, firstAttempt);
    }

    CK_RV LoginFromWorker(CK_SESSION_HANDLE session, const CTokenState& state, bool firstAttempt)
    {
        CK_RV rv = CKR_GENERAL_ERROR;
        RunOnWorker([&] {
            rv = ::LoginFromWorker(session, &m_dispatcher, state, firstAttempt, CKU_USER);
        });
        return rv;
    }

    // Alice's token in a reader with a PIN pad (slot 1), its state and a read/write session on it.
    static void OpenOnPinPad(CTokenState& state, CK_SESSION_HANDLE& session, const std::string& options = "")
    {
        Sim("add-reader 'Pad' --pin-pad");
        Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Pad' " + options);
        state.RefreshFromSlot(1);
        ASSERT_TRUE(state.protectedAuthPath);
        ASSERT_EQ(Functions()->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
                  CKR_OK);
    }

    wxFrame* m_owner;
    CDialogDispatcher m_dispatcher;
    CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
};

TEST_F(LoginTest, TransportPinIsRefusedWithoutAskingForIt)
{
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --transport --insert 0");
    const CTokenState state = Token();
    ASSERT_TRUE(state.transportPin);
    CK_RV rv = CKR_OK;
    wxTEST_DIALOG(rv = LoginFromWorker(state), ExpectDialog<CMessageDialog>([](CMessageDialog& box) {
                      EXPECT_EQ(box.GetTitle(), "Error");
                      EXPECT_TRUE(Contains(Labels(&box), "This token has a transport PIN, which needs to be changed first!"));
                      return wxID_OK;
                  }));
    EXPECT_EQ(rv, CKR_FUNCTION_CANCELED);
    wxTEST_DIALOG(rv = LoginFromGui(Session(), m_owner, state, true, CKU_USER),
                  ExpectDialog<CMessageDialog>([](CMessageDialog&) { return wxID_OK; }));
    EXPECT_EQ(rv, CKR_FUNCTION_CANCELED);
    EXPECT_FALSE(LoggedIn());
}

TEST_F(LoginTest, CancelledPinEntryLogsNothingIn)
{
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 0");
    const CTokenState state = Token();
    CK_RV rv = CKR_OK;
    wxTEST_DIALOG(rv = LoginFromWorker(state), CancelPinEntry());
    EXPECT_EQ(rv, CKR_FUNCTION_CANCELED);
    wxTEST_DIALOG(rv = LoginFromGui(Session(), m_owner, state, true, CKU_USER), CancelPinEntry());
    EXPECT_EQ(rv, CKR_FUNCTION_CANCELED);
    EXPECT_FALSE(LoggedIn());
    // No wrong try was spent.
    EXPECT_FALSE(Token().userPinCountLow);
}

TEST_F(LoginTest, PinTypedReachesTheTokenAsUtf8)
{
    Sim("create 0001 --label Alice --pin 'pïn€1' --puk 12345678 --max-pin 16 --insert 0");
    const CTokenState state = Token();
    CK_RV rv = CKR_OK;
    wxTEST_DIALOG(rv = LoginFromWorker(state), TypePin("wrong"));
    EXPECT_EQ(rv, CKR_PIN_INCORRECT);
    wxTEST_DIALOG(rv = LoginFromWorker(Token(), false), TypePin(wxString::FromUTF8("pïn€1")));
    EXPECT_EQ(rv, CKR_OK);
    EXPECT_TRUE(LoggedIn());
}

TEST_F(LoginTest, GuiLoginWithThePin)
{
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 0");
    CK_RV rv = CKR_GENERAL_ERROR;
    wxTEST_DIALOG(rv = LoginFromGui(Session(), m_owner, Token(), true, CKU_USER), TypePin("1234"));
    EXPECT_EQ(rv, CKR_OK);
    EXPECT_TRUE(LoggedIn());
}

// The login may wait for a store another program holds: the window answers meanwhile.
TEST_F(LoginTest, GuiLoginWaitsForAStoreAnotherProcessHoldsWithTheWindowAnswering)
{
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 0");
    const CTokenState state = Token();
    const CK_SESSION_HANDLE session = Session();
    HeldStore held;
    ASSERT_TRUE(held.Hold(HeldStore::kReadersAndTokens));
    CK_RV rv = CKR_GENERAL_ERROR;
    wxTEST_DIALOG(rv = LoginFromGui(session, m_owner, state, true, CKU_USER), TypePin("1234"));
    EXPECT_EQ(rv, CKR_OK);
    EXPECT_TRUE(LoggedIn());
    EXPECT_TRUE(held.AnsweredBehindTheBox());
}

// A window that goes leaves its logout to a thread, which may still wait to run when the user
// logs in again: the login waits for it. After it, the logout would log the new login out; before
// it, the token, still logged in, would refuse the login.
TEST_F(LoginTest, ALoginWaitsForALogoutLeftToAThread)
{
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 0");
    const CTokenState state = Token();
    CK_SESSION_HANDLE left = CK_INVALID_HANDLE;
    ASSERT_EQ(Functions()->C_OpenSession(kSlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &left), CKR_OK);
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    ASSERT_EQ(Functions()->C_Login(left, CKU_USER, pin, sizeof pin), CKR_OK);
    std::promise<void> letGo;
    bool letGone = false;
    const auto letItGo = [&] {
        if (!letGone)
            letGo.set_value();
        letGone = true;
    };
    std::shared_future<void> released = letGo.get_future().share();
    StartModuleCallOffGuiThread([left, released] {
        released.wait();
        Functions()->C_Logout(left);
        Functions()->C_CloseSession(left);
    });
    // Let go of in the login's wait, which a login made at once does not wait for.
    wxTimer release;
    release.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { letItGo(); });
    const BusyBoxShown box([&] { release.StartOnce(100); });
    const CK_SESSION_HANDLE session = Session();
    CK_RV rv = CKR_GENERAL_ERROR;
    wxTEST_DIALOG(rv = LoginFromGui(session, m_owner, state, true, CKU_USER), TypePin("1234"));
    release.Stop();
    letItGo();
    ASSERT_TRUE(RunEventLoopUntil([] { return !ModuleCallsStillRunning(); }));
    EXPECT_EQ(rv, CKR_OK);
    EXPECT_TRUE(LoggedIn());
}

// Tries every way a user has of giving up the busy boxes on screen, at each tick while a wait runs:
// Cancel where a box has one, and the box's close.
class GivingUpEveryBox {
public:
    GivingUpEveryBox()
    {
        m_ticker.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!WaitsRunning())
                return;
            for (wxWindow* window : wxTopLevelWindows) {
                auto* box = dynamic_cast<CBusyDialog*>(window);
                if (!box || !box->IsShown())
                    continue;
                m_boxesSeen = true;
                if (auto* cancel = dynamic_cast<wxButton*>(box->FindWindow(wxID_CANCEL))) {
                    m_cancelOffered = true;
                    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                    click.SetEventObject(cancel);
                    cancel->ProcessWindowEvent(click);
                }
                box->Close();
            }
        });
        m_ticker.Start(10);
    }

    bool BoxesSeen() const { return m_boxesSeen; }
    bool CancelOffered() const { return m_cancelOffered; }

private:
    wxTimer m_ticker;
    bool m_boxesSeen = false;
    bool m_cancelOffered = false;
};

// A login typed or made on the PIN pad.
class LoginThatWaits : public LoginTest, public testing::WithParamInterface<bool> {};

// A login that waits for the store another process holds cannot be given up: given up, it would
// still spend the try once the store is free, and the user, never told, would try again. Its box
// offers no Cancel, its close does nothing, and the login ends with the module's answer.
TEST_P(LoginThatWaits, ForTheStoreCannotBeGivenUp)
{
    const bool pinPad = GetParam();
    CTokenState state;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (pinPad) {
        ASSERT_NO_FATAL_FAILURE(OpenOnPinPad(state, session));
        Sim("pinpad 'Pad' --enter 1234");
    } else {
        Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 0");
        state = Token();
        session = Session();
    }
    m_owner->Show();
    HeldStore held;
    ASSERT_TRUE(held.Hold(HeldStore::kReadersAndTokens));
    CK_RV rv = CKR_GENERAL_ERROR;
    {
        const GivingUpEveryBox user;
        if (pinPad) {
            rv = LoginFromGui(session, m_owner, state, true, CKU_USER);
        } else {
            wxTEST_DIALOG(rv = LoginFromGui(session, m_owner, state, true, CKU_USER), TypePin("1234"));
        }
        EXPECT_TRUE(user.BoxesSeen());
        EXPECT_FALSE(user.CancelOffered());
    }
    EXPECT_TRUE(held.AnsweredBehindTheBox());
    EXPECT_EQ(rv, CKR_OK);
    CK_SESSION_INFO info {};
    EXPECT_EQ(Functions()->C_GetSessionInfo(session, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
    if (pinPad)
        Functions()->C_CloseSession(session);
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginThatWaits, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "PinPad" : "TypedPin"; });

TEST_F(LoginTest, PinPadLoginHidesItsWaitWhateverTheModuleAnswers)
{
    CTokenState state;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    ASSERT_NO_FATAL_FAILURE(OpenOnPinPad(state, session));
    // Nothing typed on the pad: the user cancelled there, and the module's answer goes back unchanged.
    CK_RV rv = LoginFromWorker(session, state, true);
    EXPECT_EQ(rv, CKR_FUNCTION_CANCELED);
    EXPECT_FALSE(m_dispatcher.IsBusyShown());
    Sim("pinpad 'Pad' --enter 1234");
    rv = LoginFromWorker(session, state, true);
    Functions()->C_CloseSession(session);
    EXPECT_EQ(rv, CKR_OK);
    EXPECT_FALSE(m_dispatcher.IsBusyShown());
}

// The GUI thread goes on with its events while a PIN-pad login waits (with its owner disabled),
// and a wait asked to end (as a shut-down ends the innermost loop) ends there.
TEST_F(LoginTest, PinPadLoginOnTheGuiThreadKeepsTheEventLoopRunning)
{
    CTokenState state;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    ASSERT_NO_FATAL_FAILURE(OpenOnPinPad(state, session));
    // On screen, as a login's owner is in the program: the busy box keeps the windows shown from input.
    m_owner->Show();
    Sim("fail 0001 C_Login 0xA0");
    // The pad's answer waits inside the module for the store, which a timer of the event loop lets
    // go of: a login that blocked the GUI thread would keep it until the holder's limit.
    HeldStore held;
    ASSERT_TRUE(held.Hold(HeldStore::kReadersAndTokens));
    bool loginReturned = false;
    bool endAsked = false;
    bool endAskedDuringLogin = false;
    bool ownerDisabledMeanwhile = false;
    // Asked at the first tick once the pad has answered and the login waits on (its notice), however
    // long the way there takes; and again in any wait after it, as a shut-down would. A wait left
    // while the module call still runs would leave the call inside the module as the test ends.
    wxTimer askToEnd;
    askToEnd.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!WaitsRunning() || ModuleCallsStillRunning())
            return;
        if (!endAsked) {
            endAsked = true;
            endAskedDuringLogin = !loginReturned;
            ownerDisabledMeanwhile = !m_owner->IsEnabled();
        }
        wxEventLoopBase::GetActive()->Exit();
    });
    askToEnd.Start(10);
    const CK_RV rv = LoginFromGui(session, m_owner, state, true, CKU_USER);
    askToEnd.Stop();
    loginReturned = true;
    Functions()->C_CloseSession(session);
    EXPECT_TRUE(endAskedDuringLogin);
    EXPECT_TRUE(held.AnsweredBehindTheBox());
    // No second login can start from the owner while the pad waits.
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(m_owner->IsEnabled());
    // Cut short, the login ends as a cancel does: no caller asks again.
    EXPECT_EQ(rv, CKR_FUNCTION_CANCELED);
    EXPECT_TRUE(FindControls<CBusyDialog>(m_owner).empty() ||
                !FindControls<CBusyDialog>(m_owner).front()->IsShown());
}

// The PIN pad's notice that the PIN was wrong, closed by the user before its time in each way the
// box offers: the try is spent all the same, and the login says so, as it does once the notice's
// time has run out; a login that called it cancelled would leave its caller unaware of the try.
TEST_F(LoginTest, APinPadsSpentTryIsReportedWhateverClosesItsNotice)
{
    const struct {
        const char* name;
        std::function<void(CBusyDialog&)> close;
    } ways[] = {
        {"Cancel", [](CBusyDialog& box) { Click(FindControl<wxButton>(&box, wxID_CANCEL)); }},
        {"Escape", [](CBusyDialog& box) { Keyboard(FindControl<wxButton>(&box, wxID_CANCEL)).Press(WXK_ESCAPE); }},
        {"CloseBox", [](CBusyDialog& box) { EXPECT_FALSE(box.Close()); }},
    };
    CTokenState state;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    // Tries enough for every way, none of them the last.
    ASSERT_NO_FATAL_FAILURE(OpenOnPinPad(state, session, "--pin-tries 9"));
    m_owner->Show();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const CTokenState before = Token(1);
        ASSERT_TRUE(before.userPin);
        Sim("pinpad 'Pad' --enter 9999");
        // Closed at the first tick of the notice's wait.
        bool closed = false;
        wxTimer user;
        user.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (closed || !WaitsRunning())
                return;
            for (wxWindow* window : wxTopLevelWindows) {
                auto* box = dynamic_cast<CBusyDialog*>(window);
                if (box && box->IsShown() && Contains(Labels(box), "PIN incorrect!")) {
                    closed = true;
                    way.close(*box);
                    return;
                }
            }
        });
        user.Start(10);
        const CK_RV rv = LoginFromGui(session, m_owner, state, true, CKU_USER);
        user.Stop();
        EXPECT_TRUE(closed);
        EXPECT_EQ(rv, CKR_PIN_INCORRECT);
        const CTokenState after = Token(1);
        ASSERT_TRUE(after.userPin);
        EXPECT_EQ(after.userPin->triesLeft, before.userPin->triesLeft - 1);
        EXPECT_TRUE(IsLoginToBeRepeated(rv, before, after));
        EXPECT_TRUE(m_owner->IsEnabled());
        state = after;
    }
    Functions()->C_CloseSession(session);
}

TEST(MakePinEntryRequest, TakesTheTokenLengthsWhereThePinRecordHasNone)
{
    CTokenState state;
    state.labelText = "Alice";
    state.minPinLength = 4;
    state.maxPinLength = 12;
    state.userPinCountLow = true;
    CPinInfo userPin;
    userPin.maxTries = 5;
    userPin.triesLeft = 2;
    userPin.maxLength = 8;
    state.userPin = userPin;
    const PinEntryRequest request = MakePinEntryRequest(state, false);
    EXPECT_EQ(request.tokenName, "Alice");
    EXPECT_EQ(request.minLength, 4u);
    EXPECT_EQ(request.maxLength, 8u);
    EXPECT_EQ(request.maxTries, 5u);
    EXPECT_EQ(request.triesLeft, 2u);
    EXPECT_FALSE(request.notCountLow);
    EXPECT_FALSE(request.firstAttempt);

    state.userPin.reset();
    const PinEntryRequest withoutRecord = MakePinEntryRequest(state, true);
    EXPECT_EQ(withoutRecord.maxLength, 12u);
    EXPECT_EQ(withoutRecord.maxTries, 0u);
}

}  // namespace
