/*
 * Checks that CDialogDispatcher answers requests sent from a worker thread by showing the matching
 * dialog on the GUI thread. Each request carries an input and an output; the output changes only
 * when the user confirms, and the button chosen comes back as the request's result. The busy box
 * has its own show and hide requests: a message box takes its place for a while, and hiding it
 * does not enable the owner again. Token-operation dialogs come from an object given to the
 * dispatcher; when none is given, those requests are cancelled.
 */
#include <algorithm>
#include <memory>

#include <wx/filedlg.h>
#include <wx/frame.h>

#include "core/ThreadEvent.h"
#include "shell/BusyDialog.h"
#include "shell/ChangePinDialog.h"
#include "shell/DialogDispatcher.h"
#include "shell/DialogRequests.h"
#include "shell/MessageDialog.h"
#include "shell/PinEntryDialog.h"
#include "shell/SecureTextControl.h"
#include "shell/TokenOperationDialogs.h"
#include "shell/tests/OnWorker.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

// Matches any label that contains the text anywhere, not only a label that equals it.
bool Contains(const std::vector<wxString>& labels, const wxString& text)
{
    return std::any_of(labels.begin(), labels.end(), [&](const wxString& label) { return label.Contains(text); });
}

// The token operations' dialogs, answering as a user would.
class FakeTokenDialogs : public ITokenOperationDialogs {
public:
    int ShowInitToken(wxWindow*, const InitTokenRequest& request, InitTokenAnswer& answer) override
    {
        seenLabel = request.tokenLabel;
        // Fills every field, codes included, so the test can see what the dispatcher actually
        // passes back when the request sets noCodes.
        answer = {"1234", "12345678", "New label", "/certs", false, true, true};
        return wxID_OK;
    }
    int ShowPinTimeout(wxWindow*, const PinTimeoutRequest& request, int32_t& timeout) override
    {
        // A current timeout of 300 gives -1 and any other gives 60, so the test can tell the
        // fake's answer apart from the value it started with.
        timeout = request.currentTimeout == 300 ? -1 : 60;
        return wxID_OK;
    }
    // Returns a value that is not a standard button id, to show that the dispatcher passes the
    // dialog's result through unchanged.
    int ShowEnrol(wxWindow*, const EnrolRequest&) override { return 1402; }
    wxString seenLabel;
};

class DialogDispatcherTest : public GuiTest {
protected:
    // m_owner is declared before m_dispatcher, so the frame exists by the time the dispatcher is
    // built on it.
    DialogDispatcherTest() : m_owner(new wxFrame(nullptr, wxID_ANY, "Varnholt")), m_dispatcher(m_owner) {}
    ~DialogDispatcherTest() override { m_owner->Destroy(); }

    // Sends the request from a worker thread while the GUI thread runs its loop.
    int Send(int id, void* input, void* output)
    {
        DialogRequest request;
        request.input = input;
        request.output = output;
        // The lambda takes request by reference, so RunOnWorker must finish the worker's send
        // before the result is read on the next line.
        RunOnWorker([&] { CThreadEvent::SendRequest(&m_dispatcher, id, request); });
        return request.result;
    }

    wxFrame* m_owner;
    CDialogDispatcher m_dispatcher;
};

TEST_F(DialogDispatcherTest, AnswersAQuestionWithTheButtonChosen)
{
    MessageDialogRequest question{wxICON_QUESTION, "Question", "Go on?"};
    int result = 0;
    // The lambda's return value is the button the dialog closes with, and that button becomes the
    // request's result.
    wxTEST_DIALOG(result = Send(ID_DLG_MESSAGE, &question, nullptr), ExpectDialog<CMessageDialog>([](CMessageDialog& box) {
                      EXPECT_EQ(box.GetTitle(), "Question");
                      EXPECT_TRUE(Contains(Labels(&box), "Go on?"));
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST_F(DialogDispatcherTest, AsksForThePinInTheFormTheRequestNames)
{
    PinEntryRequest flagged;
    flagged.tokenName = "Alice";
    flagged.minLength = 4;
    flagged.maxLength = 8;
    // With notCountLow false and no try counts, the dialog shows the general lockout warning
    // instead of a count.
    flagged.notCountLow = false;
    wxString pin = "untouched";
    int result = 0;
    wxTEST_DIALOG(result = Send(ID_DLG_PIN_ENTRY, &flagged, &pin), ExpectDialog<CPinEntryDialog>([](CPinEntryDialog& dialog) {
                      EXPECT_TRUE(Contains(Labels(&dialog), "WARNING: Repeated login failures may lock the token!"));
                      EXPECT_FALSE(Contains(Labels(&dialog), "tries remaining"));
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(result, wxID_CANCEL);
    // On cancel the output string is left as it was.
    EXPECT_EQ(pin, "untouched");

    // The copy keeps the other fields and adds try counts, so the count text replaces the general
    // warning.
    PinEntryRequest counted = flagged;
    counted.maxTries = 3;
    counted.triesLeft = 2;
    wxTEST_DIALOG(result = Send(ID_DLG_PIN_ENTRY, &counted, &pin), ExpectDialog<CPinEntryDialog>([](CPinEntryDialog& dialog) {
                      EXPECT_TRUE(Contains(Labels(&dialog), "You have 2 tries remaining"));
                      FindControls<CSecureTextControl>(&dialog).at(0)->SetValue("4711");
                      return wxID_OK;
                  }));
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(pin, "4711");
}

TEST_F(DialogDispatcherTest, ChangePinAnswersWithBothCodes)
{
    ChangePinRequest request;
    request.tokenName = "Alice";
    // changePuk switches the dialog to the PUK form, which the title shows.
    request.changePuk = true;
    ChangePinAnswer answer{"untouched", "untouched"};
    int result = 0;
    wxTEST_DIALOG(result = Send(ID_DLG_CHANGE_PIN, &request, &answer), ExpectDialog<CChangePinDialog>([](CChangePinDialog& dialog) {
                      EXPECT_EQ(dialog.GetTitle(), "Change PUK");
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(answer.newCode, "untouched");

    wxTEST_DIALOG(result = Send(ID_DLG_CHANGE_PIN, &request, &answer), ExpectDialog<CChangePinDialog>([](CChangePinDialog& dialog) {
                      const auto fields = FindControls<CSecureTextControl>(&dialog);
                      // The fields are taken as old, new and repeated new; the two new entries
                      // match so that OK is accepted.
                      fields.at(0)->SetValue("12345678");
                      fields.at(1)->SetValue("87654321");
                      fields.at(2)->SetValue("87654321");
                      return wxID_OK;
                  }));
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(answer.oldCode, "12345678");
    EXPECT_EQ(answer.newCode, "87654321");
}

TEST_F(DialogDispatcherTest, CancelledFileChoiceLeavesThePathAlone)
{
    FileDialogRequest request{"Select a Certificate", "/tmp", "cert.cer", "*.cer", wxFD_OPEN};
    wxString path = "as before";
    int result = 0;
    wxTEST_DIALOG(result = Send(ID_DLG_FILE, &request, &path), ExpectDialog<wxFileDialog>([](wxFileDialog& dialog) {
                      // The name checked is the toolkit's default name for a file dialog, which
                      // shows that the dispatcher used the stock dialog.
                      EXPECT_EQ(dialog.GetName(), "filedlg");
                      EXPECT_EQ(dialog.GetMessage(), "Select a Certificate");
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(path, "as before");
}

TEST_F(DialogDispatcherTest, BusyBoxHiddenLeavesTheWindowToTheWorkersEnd)
{
    wxString text = "Importing...";
    Send(ID_DLG_BUSY_SHOW, &text, nullptr);
    EXPECT_TRUE(m_dispatcher.IsBusyShown());
    EXPECT_FALSE(m_owner->IsEnabled());
    wxString replaced = "Still importing...";
    // A second show while the box is up keeps it shown with the new text; it does not stack a
    // second box.
    Send(ID_DLG_BUSY_SHOW, &replaced, nullptr);
    EXPECT_TRUE(m_dispatcher.IsBusyShown());

    Send(ID_DLG_BUSY_HIDE, nullptr, nullptr);
    EXPECT_FALSE(m_dispatcher.IsBusyShown());
    // Hiding leaves the owner disabled, because enabling it again is left to the end of the
    // worker's task.
    EXPECT_FALSE(m_owner->IsEnabled());
}

TEST_F(DialogDispatcherTest, MessageBoxComesWithoutTheBusyBoxWhichReturnsAfterwards)
{
    wxString text = "Importing...";
    Send(ID_DLG_BUSY_SHOW, &text, nullptr);
    MessageDialogRequest error{wxICON_ERROR, "Error", "The import failed."};
    // Starts true so the check fails if the dialog callback never runs.
    bool busyBeside = true;
    wxTEST_DIALOG(Send(ID_DLG_MESSAGE, &error, nullptr), ExpectDialog<CMessageDialog>([&](CMessageDialog&) {
                      busyBeside = m_dispatcher.IsBusyShown();
                      return wxID_OK;
                  }));
    EXPECT_FALSE(busyBeside);
    // The busy box is shown again once the message box closes.
    EXPECT_TRUE(m_dispatcher.IsBusyShown());
}

// The box is made once the event loop runs, so that it does not delay the owner's first show.
TEST_F(DialogDispatcherTest, BusyBoxIsMadeHiddenOnceTheEventLoopRuns)
{
    // Nothing is built at construction; the first pass of pending events makes the box hidden, and
    // a second pass does not make another.
    EXPECT_TRUE(FindControls<CBusyDialog>(m_owner).empty());
    ProcessPendingEvents();
    const std::vector<CBusyDialog*> boxes = FindControls<CBusyDialog>(m_owner);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0]->IsShown());
    ProcessPendingEvents();
    EXPECT_EQ(FindControls<CBusyDialog>(m_owner).size(), 1u);
}

// A worker's first request can come before that: the box is made for it, once.
TEST_F(DialogDispatcherTest, BusyBoxIsMadeForARequestBeforeTheEventLoopRan)
{
    DialogRequest request;
    wxString text = "Importing...";
    request.input = &text;
    CThreadEvent show(ID_DLG_BUSY_SHOW, &request);
    // Handled directly on the GUI thread before any pending events have run, so the box has to be
    // made on demand to show it.
    m_dispatcher.ProcessEvent(show);
    EXPECT_TRUE(m_dispatcher.IsBusyShown());
    ProcessPendingEvents();
    // The queued creation later finds the box already there and does not add a second.
    EXPECT_EQ(FindControls<CBusyDialog>(m_owner).size(), 1u);
    EXPECT_TRUE(m_dispatcher.IsBusyShown());
}

TEST_F(DialogDispatcherTest, TokenOperationRequestsWithoutTheirDialogsAreCancelled)
{
    InitTokenRequest init;
    InitTokenAnswer initAnswer;
    initAnswer.label = "untouched";
    // With no dialogs object set, each request returns cancel and leaves its output untouched.
    EXPECT_EQ(Send(ID_DLG_INIT_TOKEN, &init, &initAnswer), wxID_CANCEL);
    EXPECT_EQ(initAnswer.label, "untouched");
    PinTimeoutRequest timeoutRequest{300, "Alice"};
    int32_t timeout = 7;
    EXPECT_EQ(Send(ID_DLG_PIN_TIMEOUT, &timeoutRequest, &timeout), wxID_CANCEL);
    EXPECT_EQ(timeout, 7);
    EnrolRequest enrol;
    EXPECT_EQ(Send(ID_DLG_ENROL, &enrol, nullptr), wxID_CANCEL);
}

TEST_F(DialogDispatcherTest, TokenOperationRequestsReachTheirDialogs)
{
    auto dialogs = std::make_unique<FakeTokenDialogs>();
    FakeTokenDialogs* fake = dialogs.get();
    // The dispatcher takes ownership of the fake; the raw pointer stays valid for as long as the
    // fixture's dispatcher lives.
    m_dispatcher.SetTokenOperationDialogs(std::move(dialogs));

    InitTokenRequest init;
    init.tokenLabel = "Alice";
    init.noCodes = true;
    InitTokenAnswer answer;
    EXPECT_EQ(Send(ID_DLG_INIT_TOKEN, &init, &answer), wxID_OK);
    EXPECT_EQ(fake->seenLabel, "Alice");
    // Both codes come back empty even though the fake filled them, because the request set
    // noCodes.
    EXPECT_TRUE(answer.pin.empty());
    EXPECT_TRUE(answer.puk.empty());
    EXPECT_EQ(answer.label, "New label");
    EXPECT_FALSE(answer.pinRequested);
    EXPECT_TRUE(answer.biometric);
    EXPECT_FALSE(answer.reserved);

    PinTimeoutRequest timeoutRequest{300, "Alice"};
    int32_t timeout = 0;
    EXPECT_EQ(Send(ID_DLG_PIN_TIMEOUT, &timeoutRequest, &timeout), wxID_OK);
    // The request's 300 reaches the fake, which answers -1.
    EXPECT_EQ(timeout, -1);

    EnrolRequest enrol;
    EXPECT_EQ(Send(ID_DLG_ENROL, &enrol, nullptr), 1402);
}

}  // namespace
