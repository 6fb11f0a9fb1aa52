#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/listctrl.h>

#include "certs/DigitalID.h"
#include "certs/DigitalIDFeatures.h"
#include "certs/DigitalIDLookup.h"
#include "certs/ShowDigitalIDsDialog.h"
#include "shell/tests/HeldStore.h"
#include "certs/tests/TestPki.h"
#include "core/CryptokiLibrary.h"
#include "core/ThreadEvent.h"
#include "platform/CertKeys.h"
#include "platform/CertStore.h"
#include "platform/CertStoreProvider.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MessageDialog.h"
#include "shell/PinEntryDialog.h"
#include "shell/SecureTextControl.h"
#include "shell/tests/AppUnderTest.h"
#include "shell/tests/BusyBoxShown.h"
#include "shell/tests/PingWhileHeld.h"
#include "shell/EventLoopWait.h"
#include "testing/Mnemonics.h"
#include "testing/WindowManager.h"

using namespace testing_support;
using namespace app_test;

namespace {

bool Contains(const std::vector<wxString>& labels, wxString text)
{
    // A long text wraps: its lines, and the text's own, are joined again to be searched.
    text.Replace("\n", " ");
    return std::any_of(labels.begin(), labels.end(), [&](wxString label) {
        label.Replace("\n", " ");
        return ShowsPartAsWrapped(label, text);
    });
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

ExpectDialog<CMessageDialog> Box(const wxString& caption, const wxString& text, int answer = wxID_OK)
{
    return ExpectDialog<CMessageDialog>([=](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), caption);
        EXPECT_TRUE(Contains(Labels(&box), text)) << text;
        return answer;
    });
}

ExpectDialog<CPinEntryDialog> TypePin(const wxString& pin)
{
    return ExpectDialog<CPinEntryDialog>([pin](CPinEntryDialog& dialog) {
        FindControls<CSecureTextControl>(&dialog).at(0)->SetValue(pin);
        return wxID_OK;
    });
}

// The digital IDs dialog over the running program on the simulated module: token 0001 in
// "Reader A" with PIN 1234, the user's stores seeded by each test.
class DigitalIDsDialogTest : public GuiTest {
protected:
    void SetUp() override
    {
        Sim("add-reader 'Reader A'");
        Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --pin-tries 2 --insert 'Reader A'");
    }

    void TearDown() override
    {
        CloseAndExit(app);
        CFeatureRegistry::Instance().Clear();
        test_pki::ForgetTokensAndStores();
        GuiTest::TearDown();
    }

    void Start()
    {
        ASSERT_TRUE(app->OnInit());
        ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady(); }));
        ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetTokenMonitor()->CountPresentTokens() == 1; }));
    }

    // A self-signed certificate for a key of its own; in "MY" (with an exportable key container
    // when keyed) and, with an id, on the token.
    void Identity(const std::string& name, const std::string& tokenId, bool keyed = false)
    {
        pki.Key(name, "rsa:2048");
        pki.Certificate(name, name, {"/CN=" + name, {}, "", 0});
        const CByteBuffer der = pki.Der(name);
        platform::CertPropertyMap properties;
        if (keyed) {
            pki.Run("openssl pkcs8 -topk8 -nocrypt -in " + pki.Path(name + ".key") + " -outform DER -out " +
                    pki.Path(name + ".p8"));
            const std::string key = testing_support::ReadTextFile(pki.Path(name + ".p8"));
            ASSERT_TRUE(platform::CreateKeyContainer(name, platform::CertBytes(key.begin(), key.end())));
            properties[platform::kCertPropKeyProviderInfo] =
                platform::EncodeKeyProviderInfo({name, platform::kSoftwareKeyProvider, 1, true});
        }
        ASSERT_TRUE(platform::CCertStore::OpenSystem("MY")->Add(ToCertBytes(der), properties, false));
        if (!tokenId.empty())
            Sim("add-object 0001 --class certificate --file " + pki.Path(name + ".der") + " --id " + tokenId);
    }

    // A CA certificate issued by issuer (self-signed when empty), put in the store and/or on
    // the token.
    void Authority(const std::string& name, const std::string& issuer, const std::string& store, bool onToken)
    {
        pki.Key(name, "rsa:1024");
        pki.Certificate(name, name, {"/CN=" + name, {"basicConstraints=critical,CA:TRUE"}, issuer, 0});
        const CByteBuffer der = pki.Der(name);
        if (!store.empty()) {
            ASSERT_TRUE(platform::CCertStore::OpenSystem(store)->Add(ToCertBytes(der), {}, false));
        }
        if (onToken)
            Sim("add-object 0001 --class certificate --file " + pki.Path(name + ".der") + " --id 00");
    }

    // A personal certificate issued by issuer, in "MY" and on the token.
    void Issued(const std::string& name, const std::string& issuer)
    {
        pki.Key(name, "rsa:1024");
        pki.Certificate(name, name, {"/CN=" + name, {}, issuer, 0});
        const CByteBuffer der = pki.Der(name);
        ASSERT_TRUE(platform::CCertStore::OpenSystem("MY")->Add(ToCertBytes(der), {}, false));
        Sim("add-object 0001 --class certificate --file " + pki.Path(name + ".der") + " --id 01");
    }

    // Alice's and Bob's digital IDs on the token, the dialog open on them.
    std::unique_ptr<CShowDigitalIDsDialog> OpenWithAliceAndBob()
    {
        Identity("Alice", "01");
        Identity("Bob", "02");
        Start();
        return Open();
    }

    // Alice's certificate in "MY" and on the token, its chain up to the root in "CA" and "ROOT"
    // only; her row selected.
    std::unique_ptr<CShowDigitalIDsDialog> OpenWithTheChainInTheStores()
    {
        Authority("Root", "", "ROOT", false);
        Authority("Sub", "Root", "CA", false);
        Issued("Alice", "Sub");
        Start();
        auto dialog = Open();
        Select(*dialog, 0);
        return dialog;
    }

    // A message box with that text, given that answer: another process holds the store from then on.
    static ExpectDialog<CMessageDialog> HoldTheStoreAt(const wxString& text, std::optional<HeldStore>& store,
                                                       int answer = wxID_OK)
    {
        return ExpectDialog<CMessageDialog>([text, &store, answer](CMessageDialog& box) {
            EXPECT_TRUE(Contains(Labels(&box), text)) << text;
            EXPECT_TRUE(store.emplace().Hold(HeldStore::kReadersAndTokens));
            return answer;
        });
    }

    // The dialog on screen, and a ping to it while another process holds the store from the busy
    // box with that text on; then a shut-down's first step, which ends the innermost wait (a
    // write's wait it only waits for): whether it said so.
    static std::unique_ptr<PingWhileHeld> PingAndEndTheWait(CShowDigitalIDsDialog& dialog, const wxString& boxText,
                                                            std::optional<bool>& ended)
    {
        dialog.Show();
        EXPECT_TRUE(RunEventLoopUntil([&] { return dialog.IsShownOnScreen(); }));
        return std::make_unique<PingWhileHeld>("Digital IDs", boxText, [&ended] { ended = EndInnermostWait(); });
    }

    static std::vector<wxString> PathRows(CShowDigitalIDsDialog& dialog)
    {
        auto* list = FindControl<wxListCtrl>(&dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_PATH);
        std::vector<wxString> rows;
        for (long i = 0; i < list->GetItemCount(); ++i)
            rows.push_back(list->GetItemText(i, 0) + "/" + list->GetItemText(i, 3));
        return rows;
    }

    std::unique_ptr<CShowDigitalIDsDialog> Open(bool copyToSystemStore = false)
    {
        ActionPermissions permissions;
        app->GetMainWindow()->GetActionPermissions(permissions);
        permissions.copyToSystemStore = permissions.copyToSystemStore || copyToSystemStore;
        return std::make_unique<CShowDigitalIDsDialog>(app->GetMainWindow(), app->GetTokenMonitor(), permissions);
    }

    static void Select(CShowDigitalIDsDialog& dialog, long row)
    {
        auto* list = FindControl<wxListCtrl>(&dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_PERSONAL);
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        ProcessPendingEvents();
    }

    static wxButton* Button(CShowDigitalIDsDialog& dialog, int id) { return FindControl<wxButton>(&dialog, id); }

    // After Alice's deletion: her row shows no token label, Bob's is still on the token.
    static void ExpectAliceOnNoTokenAndBobOnIt(CShowDigitalIDsDialog& dialog)
    {
        ASSERT_EQ(dialog.GetDigitalIDCount(), 2u);
        auto* list = FindControl<wxListCtrl>(&dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_PERSONAL);
        for (size_t row = 0; row < 2; ++row) {
            const CDigitalID& id = dialog.GetDigitalID(row);
            const bool alice = id.SubjectName == "Alice";
            EXPECT_EQ(id.Location, alice ? SystemStoreOnly : OnToken) << id.SubjectName;
            EXPECT_EQ(list->GetItemText(static_cast<long>(row), 4).empty(), alice) << id.SubjectName;
        }
    }

    static wxListCtrl* List(CShowDigitalIDsDialog& dialog, int id) { return FindControl<wxListCtrl>(&dialog, id); }

    // The token leaves its reader; once the monitor knows, its change event is posted to the
    // dialog as the main window passes it on.
    void RemoveToken(CShowDigitalIDsDialog& dialog)
    {
        const std::vector<CK_SLOT_ID> slots = app->GetTokenMonitor()->GetPresentSlots();
        ASSERT_EQ(slots.size(), 1u);
        Sim("remove 'Reader A'");
        ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetTokenMonitor()->CountPresentTokens() == 0; }));
        CThreadEvent::PostSlot(&dialog, ID_EVT_SLOT_CHANGED, slots[0]);
    }

    // A question box of an action: the token goes while it is open, the user answers No.
    ExpectDialog<CMessageDialog> TokenGoesDuringQuestion(CShowDigitalIDsDialog& dialog, const wxString& question)
    {
        return ExpectDialog<CMessageDialog>([this, &dialog, question](CMessageDialog& box) {
            EXPECT_TRUE(Contains(Labels(&box), question)) << question;
            RemoveToken(dialog);
            ProcessPendingEvents();
            // The row the action works on, and its details, are as they were.
            EXPECT_EQ(List(dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_PERSONAL)->GetSelectedItemCount(), 1);
            EXPECT_GT(List(dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_CONTENTS)->GetItemCount(), 0);
            return wxID_CANCEL;
        });
    }

    // Once the action has ended, the held event has rebuilt the list without the token.
    static void ExpectRebuiltWithoutToken(CShowDigitalIDsDialog& dialog, size_t count)
    {
        EXPECT_EQ(List(dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_PERSONAL)->GetSelectedItemCount(), 0);
        EXPECT_EQ(List(dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_CONTENTS)->GetItemCount(), 0);
        ASSERT_EQ(dialog.GetDigitalIDCount(), count);
        for (size_t row = 0; row < count; ++row)
            EXPECT_NE(dialog.GetDigitalID(row).Location, OnToken);
    }

    std::string TokenObjects()
    {
        const std::string out = pki.Path("objects.txt");
        testing_support::RunCommand(std::string(KESTROVA_BIN_DIR) + "/kestrova-sim objects 0001 >" + out);
        return testing_support::ReadTextFile(out);
    }

    test_pki::TestPki pki;
    TrevaloUnderTest app;
};

}  // namespace

TEST_F(DigitalIDsDialogTest, Command500ShowsTheDialogAsTheTokenAwareDialog)
{
    Identity("Carol", "");
    Start();
    RegisterDigitalIDs(CFeatureRegistry::Instance());
    const MainWindowCommand* command = CFeatureRegistry::Instance().FindCommand(ID_CMD_SHOW_DIGITAL_IDS);
    ASSERT_NE(command, nullptr);
    wxTEST_DIALOG((*command)(*app->GetMainWindow()), ExpectDialog<CShowDigitalIDsDialog>([](CShowDigitalIDsDialog& d) {
                      EXPECT_EQ(d.GetTitle(), "Digital IDs");
                      EXPECT_EQ(d.GetDigitalIDCount(), 1u);
                      return wxID_OK;
                  }));
}

// Stores that cannot be opened (another user put a link in place of their folder, which the
// administrator does not follow) are reported with the store's reason, not a bare failure.
TEST_F(DigitalIDsDialogTest, StoresThatCannotBeOpenedAreReportedWithTheirReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a link as another user";
    Start();
    const std::string stores = platform::UserRoot() + "/certstores";
    const std::string elsewhere = pki.Path("elsewhere");
    std::filesystem::remove_all(stores);
    std::filesystem::create_directories(elsewhere);
    ASSERT_EQ(symlink(elsewhere.c_str(), stores.c_str()), 0);
    ASSERT_EQ(lchown(stores.c_str(), 54321, 54321), 0);
    std::unique_ptr<CShowDigitalIDsDialog> dialog;
    wxTEST_DIALOG(dialog = Open(), Box("Error", wxString::Format("Failed to enumerate the Digital IDs: %s/MY: %s",
                                                                  stores, "a link made by another user")));
    EXPECT_EQ(dialog->GetDigitalIDCount(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// Alt with a button's letter presses it: "Check Expiration", "Close" and "Copy Cert." once shared
// the C, and the key only moved between them.
TEST_F(DigitalIDsDialogTest, EveryButtonHasALetterOfItsOwn)
{
    Identity("Carol", "");
    Start();
    auto dialog = Open(true);
    EXPECT_EQ(SharedMnemonics(dialog.get()), std::vector<std::string>());
}

// Nothing unregisters a deleted digital ID: the list, read afresh, shows the store's entry as
// found on no token, the other ID as it was.
TEST_F(DigitalIDsDialogTest, ADeletedIdStaysListedAsFoundOnNoToken)
{
    auto dialog = OpenWithAliceAndBob();
    ASSERT_EQ(dialog->GetDigitalIDCount(), 2u);
    EXPECT_EQ(dialog->GetDigitalID(0).Location, OnToken);
    Select(*dialog, 0);
    ASSERT_TRUE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)->IsEnabled());
    EXPECT_FALSE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_TRANSFER)->IsEnabled());
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)),
                  Box("Question", "Are you sure you want to delete the Digital ID:"), TypePin("1234"),
                  Box("Information", "The Digital ID was deleted successfully!"));
    ExpectAliceOnNoTokenAndBobOnIt(*dialog);
    const std::string objects = TokenObjects();
    EXPECT_EQ(Count(objects, "  certificate  "), 1u) << objects;
    EXPECT_NE(objects.find("id 02"), std::string::npos) << objects;
}

// With nothing marked in the list, the check says so in the words of the warning period.
TEST_F(DigitalIDsDialogTest, TheCheckThatFindsNothingSaysWhatItLookedFor)
{
    Identity("Later", "");  // ten years: outside any period here
    Start();
    const std::pair<const char*, const char*> cases[] = {
        {"00000000", "No Digital IDs have expired"},
        {"0000001e", "No Digital IDs have expired or are about to expire in the next 30 days"},
    };
    for (const auto& [days, text] : cases) {
        SeedMachineHive("[" + PRODUCT_KEY_32 + "\\Expiration]\n\"WarnDaysInAdvance\"=dword:" + days + "\n");
        auto dialog = Open();
        wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_CHECK_EXPIRY)),
                      Box("Information", text));
    }
}

// The list shows a user's handful of IDs whole: every row without scrolling and every text
// without its end cut, however long the label the import gave it.
TEST_F(DigitalIDsDialogTest, TheListShowsItsRowsAndTextsWhole)
{
    const int count = 6;
    for (int i = 0; i < count; ++i) {
        const std::string name = "Holder" + std::to_string(i);
        pki.Key(name, "rsa:1024");
        pki.Certificate(name, name, {"/CN=" + name, {}, "", 0});
        const std::string label = name + "'s Demonstration Root Certification Authority ID";
        platform::CertPropertyMap properties;
        properties[platform::kCertPropFriendlyName] = platform::CertBytes(label.begin(), label.end());
        ASSERT_TRUE(platform::CCertStore::OpenSystem("MY")->Add(ToCertBytes(pki.Der(name)), properties, false));
    }
    Start();
    auto dialog = Open();
    dialog->Show();
    auto* list = List(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_PERSONAL);
    ASSERT_TRUE(RunEventLoopUntil([list] { return list->IsShownOnScreen(); }));
    ASSERT_EQ(list->GetItemCount(), count);
    wxRect last;
    ASSERT_TRUE(list->GetItemRect(count - 1, last));
    EXPECT_LE(last.GetBottom(), list->GetClientSize().GetHeight());
    for (long row = 0; row < count; ++row) {
        for (int column = 0; column < list->GetColumnCount(); ++column) {
            const wxString text = list->GetItemText(row, column);
            EXPECT_LT(list->GetTextExtent(text).GetWidth(), list->GetColumnWidth(column)) << text;
        }
    }
    dialog->Hide();
}

// Return pressed in haste at a question answers the button it offers: No where Yes deletes.
TEST_F(DigitalIDsDialogTest, TheDeleteQuestionOffersNoAndTheOthersYes)
{
    Identity("Alice", "01");
    Identity("Dave", "", true);
    Start();
    auto dialog = Open(true);
    const struct {
        const char* id;
        int button;
        const char* question;
        int offered;
    } cases[] = {
        {"Alice", CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE, "Are you sure you want to delete the Digital ID:",
         wxID_CANCEL},
        {"Alice", CShowDigitalIDsDialog::ID_DIGITALIDS_COPY, "This will copy the certificate", wxID_OK},
        {"Dave", CShowDigitalIDsDialog::ID_DIGITALIDS_TRANSFER, "Are you sure you want to transfer the Digital ID:",
         wxID_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        for (size_t row = 0; row < dialog->GetDigitalIDCount(); ++row) {
            if (dialog->GetDigitalID(row).SubjectName == c.id)
                Select(*dialog, static_cast<long>(row));
        }
        const ExpectDialog<CMessageDialog> no([&c](CMessageDialog& box) {
            EXPECT_TRUE(Contains(Labels(&box), c.question));
            EXPECT_EQ(OfferedAnswer(box), c.offered);
            return wxID_CANCEL;
        });
        wxTEST_DIALOG(Click(Button(*dialog, c.button)), no);
    }
}

// Transfer is offered only for an ID whose private key is on this computer and may leave it: for
// any other it would fail only after the questions and the PIN.
TEST_F(DigitalIDsDialogTest, TransferIsOfferedOnlyForAKeyThatCanBeTransferred)
{
    const struct {
        const char* name;
        const char* container;  // the key container the store entry names
        const char* provider;
        bool exportable;
        bool transfer;
    } cases[] = {
        {"Kept", "Kept", platform::kSoftwareKeyProvider, true, true},
        {"Locked", "Locked", platform::kSoftwareKeyProvider, false, false},
        {"Gone", "gone-container", platform::kSoftwareKeyProvider, true, false},
        {"Strange", "Kept", platform::kSoftwareKeyProvider, true, false},
        {"Deleted", "0001-01", "Kestrova Token Provider", false, false},
    };
    for (const auto& c : cases) {
        pki.Key(c.name, "rsa:2048");
        pki.Certificate(c.name, c.name, {std::string("/CN=") + c.name, {}, "", 0});
        pki.Run("openssl pkcs8 -topk8 -nocrypt -in " + pki.Path(std::string(c.name) + ".key") +
                " -outform DER -out " + pki.Path(std::string(c.name) + ".p8"));
        const std::string key = testing_support::ReadTextFile(pki.Path(std::string(c.name) + ".p8"));
        if (c.container == std::string(c.name)) {
            ASSERT_TRUE(platform::CreateKeyContainer(c.name, platform::CertBytes(key.begin(), key.end())));
        }
        platform::CertPropertyMap properties;
        properties[platform::kCertPropKeyProviderInfo] =
            platform::EncodeKeyProviderInfo({c.container, c.provider, 1, c.exportable});
        ASSERT_TRUE(platform::CCertStore::OpenSystem("MY")->Add(ToCertBytes(pki.Der(c.name)), properties, false));
    }
    Start();
    auto dialog = Open();
    ASSERT_EQ(dialog->GetDigitalIDCount(), std::size(cases));
    for (size_t row = 0; row < dialog->GetDigitalIDCount(); ++row) {
        const wxString name = dialog->GetDigitalID(row).SubjectName;
        const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const auto& k) { return name == k.name; });
        ASSERT_NE(c, std::end(cases)) << name;
        SCOPED_TRACE(c->name);
        Select(*dialog, static_cast<long>(row));
        EXPECT_EQ(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_TRANSFER)->IsEnabled(), c->transfer);
        EXPECT_TRUE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_VIEW)->IsEnabled());
    }
}

TEST_F(DigitalIDsDialogTest, CancellingThePinEndsSilently)
{
    Identity("Alice", "01");
    Start();
    auto dialog = Open();
    Select(*dialog, 0);
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)),
                  Box("Question", "Are you sure you want to delete the Digital ID:"),
                  ExpectDialog<CPinEntryDialog>([](CPinEntryDialog&) { return wxID_CANCEL; }));
    EXPECT_EQ(dialog->GetDigitalIDCount(), 1u);
}

// Once armed, presses Cancel on the next busy box with that text as it shows: the user gives up
// its wait.
class GiveUpTheBox : public wxEventFilter {
public:
    explicit GiveUpTheBox(const wxString& text) : m_text(text) { wxEvtHandler::AddFilter(this); }
    ~GiveUpTheBox() override { wxEvtHandler::RemoveFilter(this); }
    GiveUpTheBox(const GiveUpTheBox&) = delete;
    GiveUpTheBox& operator=(const GiveUpTheBox&) = delete;

    void Arm() { m_armed = true; }
    bool GaveUp() const { return m_gaveUp; }

    int FilterEvent(wxEvent& event) override
    {
        auto* box = dynamic_cast<CBusyDialog*>(event.GetEventObject());
        if (!m_armed || !box || event.GetEventType() != wxEVT_SHOW || !static_cast<wxShowEvent&>(event).IsShown() ||
            !Contains(Labels(box), m_text))
            return Event_Skip;
        auto* cancel = dynamic_cast<wxButton*>(box->FindWindow(wxID_CANCEL));
        if (!cancel)
            return Event_Skip;
        m_armed = false;
        m_gaveUp = true;
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(cancel);
        cancel->ProcessWindowEvent(click);
        return Event_Skip;
    }

private:
    wxString m_text;
    bool m_armed = false;
    bool m_gaveUp = false;
};

// The user gives up the token's read that follows the login of a deletion: the deletion ends with
// the session closed and logged out, and the dialog takes input again. A session left open would
// keep the program logged in to the token for whatever came next.
TEST_F(DigitalIDsDialogTest, AReadGivenUpAfterTheLoginLeavesNoSessionLoggedIn)
{
    Identity("Alice", "01");
    Start();
    auto dialog = Open();
    Select(*dialog, 0);
    GiveUpTheBox refresh("Refreshing...");
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)),
                  Box("Question", "Are you sure you want to delete the Digital ID:"),
                  ExpectDialog<CPinEntryDialog>([&refresh](CPinEntryDialog& prompt) {
                      FindControls<CSecureTextControl>(&prompt).at(0)->SetValue("1234");
                      refresh.Arm();
                      return wxID_OK;
                  }));
    EXPECT_TRUE(refresh.GaveUp());
    EXPECT_TRUE(dialog->IsEnabled());
    EXPECT_EQ(Count(TokenObjects(), "  certificate  "), 1u) << TokenObjects();
    ASSERT_TRUE(RunEventLoopUntil([] { return !ModuleCallsStillRunning(); }));
    const CK_SLOT_ID slot = app->GetTokenMonitor()->GetPresentSlots().at(0);
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CK_TOKEN_INFO token {};
    ASSERT_EQ(functions->C_GetTokenInfo(slot, &token), CKR_OK);
    EXPECT_EQ(token.ulSessionCount, 0u);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    ASSERT_EQ(functions->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    CK_SESSION_INFO info {};
    EXPECT_EQ(functions->C_GetSessionInfo(session, &info), CKR_OK);
    EXPECT_EQ(info.state, static_cast<CK_STATE>(CKS_RO_PUBLIC_SESSION));
    functions->C_CloseSession(session);
}

TEST_F(DigitalIDsDialogTest, APinLockedByWrongEntriesDisablesTheActionsAndTellsTheMainWindow)
{
    Identity("Alice", "01");
    Start();
    int changes = 0;
    app->GetMainWindow()->Bind(EVT_THREAD_MESSAGE, [&](CThreadEvent& event) {
        ++changes;
        event.Skip();
    }, ID_EVT_SLOT_CHANGED);
    auto dialog = Open();
    Select(*dialog, 0);
    changes = 0;
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)),
                  Box("Question", "Are you sure you want to delete the Digital ID:"), TypePin("0000"),
                  TypePin("0000"), Box("Error", "(CKR_PIN_LOCKED)"));
    EXPECT_FALSE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)->IsEnabled());
    EXPECT_FALSE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_IMPORT_CHAIN)->IsEnabled());
    EXPECT_TRUE(RunEventLoopUntil([&] { return changes > 0; }));
    EXPECT_EQ(dialog->GetDigitalIDCount(), 1u);
}

// The module's word that the PIN is locked ends the login at once, though the token's own state
// does not show it yet.
TEST_F(DigitalIDsDialogTest, APinTheModuleCallsLockedIsNotAskedForAgain)
{
    Identity("Alice", "01");
    Start();
    Sim("fail 0001 C_Login 0xA4");
    auto dialog = Open();
    Select(*dialog, 0);
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)),
                  Box("Question", "Are you sure you want to delete the Digital ID:"), TypePin("1234"),
                  Box("Error", "PIN locked: unlock it with Unlock PIN in the Token menu (CKR_PIN_LOCKED)"));
    EXPECT_FALSE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)->IsEnabled());
    EXPECT_EQ(dialog->GetDigitalIDCount(), 1u);
}

// A click on another row while the first one's trust chains are being gathered waits until
// those details are shown; then the details of the row clicked replace them, once.
TEST_F(DigitalIDsDialogTest, AClickDuringTheGatheringIsAppliedAfterIt)
{
    Authority("Root", "", "", true);
    Authority("Sub", "Root", "", true);
    Issued("Alice", "Sub");
    Identity("Bob", "02");
    Start();
    auto dialog = Open();
    ASSERT_EQ(dialog->GetDigitalIDCount(), 2u);
    const long alice = dialog->GetDigitalID(0).SubjectName == "Alice" ? 0 : 1;
    const BusyBoxShown click([&] { Select(*dialog, alice); });
    Select(*dialog, 1 - alice);
    ASSERT_TRUE(click.Done());
    wxListCtrl* personal = List(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_PERSONAL);
    EXPECT_EQ(personal->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), alice);
    EXPECT_EQ(List(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_CONTENTS)->GetItemCount(), 7);
    EXPECT_EQ(PathRows(*dialog), (std::vector<wxString>{"Sub/card only", "Root/card only"}));
    EXPECT_TRUE(dialog->IsEnabled());
}

// On a desktop the dialog opens without reading any digital ID's details; a keyboard user's
// first Down (or Up) then goes to the first row, whose details follow. Down skipped to the second
// row, and Up went nowhere.
TEST_F(DigitalIDsDialogTest, TheFirstArrowKeyGoesToTheFirstRow)
{
    WindowManager manager;
    ASSERT_TRUE(manager.IsOk());
    Identity("Alice", "01");
    Identity("Bob", "02");
    Start();
    for (const int key : {WXK_DOWN, WXK_UP}) {
        auto dialog = Open();
        ASSERT_EQ(dialog->GetDigitalIDCount(), 2u);
        wxListCtrl* personal = List(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_PERSONAL);
        wxListCtrl* contents = List(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_CONTENTS);
        const auto selected = [personal] { return personal->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); };
        RunModal(*dialog, [&] {
            ASSERT_TRUE(Active(*dialog));
            ASSERT_TRUE(RunEventLoopUntil([&] { return KeysReach(*dialog); }));
            EXPECT_EQ(contents->GetItemCount(), 0) << "the details were read on opening";
            Keyboard(personal).Press(key);
            EXPECT_TRUE(RunEventLoopUntil([&] { return selected() >= 0 && contents->GetItemCount() > 0; })) << key;
            EXPECT_EQ(selected(), 0) << key;
            if (contents->GetItemCount() > 5) {
                EXPECT_EQ(contents->GetItemText(5, 1), dialog->GetDigitalID(0).SubjectDN);
            }
            Keyboard(personal).Press(WXK_DOWN);
            EXPECT_TRUE(RunEventLoopUntil([&] { return selected() == 1; })) << key;
            dialog->EndModal(wxID_OK);
        });
    }
}

TEST_F(DigitalIDsDialogTest, ATransferRebuildsTheListWithTheToken)
{
    Identity("Dave", "", true);
    Start();
    auto dialog = Open();
    ASSERT_EQ(dialog->GetDigitalIDCount(), 1u);
    EXPECT_EQ(dialog->GetDigitalID(0).Location, SystemStoreOnly);
    Select(*dialog, 0);
    ASSERT_TRUE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_TRANSFER)->IsEnabled());
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_TRANSFER)),
                  Box("Question", "Are you sure you want to transfer the Digital ID:"),
                  Box("Question", "Should the CA certificates", wxID_CANCEL), TypePin("1234"),
                  Box("Information", "The Digital ID was transferred successfully!"));
    ASSERT_EQ(dialog->GetDigitalIDCount(), 1u);
    EXPECT_EQ(dialog->GetDigitalID(0).Location, OnToken);
    EXPECT_EQ(dialog->GetDigitalID(0).TokenLabel, "Alice");
    const std::string objects = TokenObjects();
    EXPECT_EQ(Count(objects, "  private key  "), 1u) << objects;
    EXPECT_EQ(Count(objects, "  certificate  "), 1u) << objects;
}

// The transfer opens its session on the chosen token, and logs in, while another process holds the
// store: each waits behind its busy box with the window answering.
TEST_F(DigitalIDsDialogTest, ATransferOpensItsSessionAndLogsInWhileAnotherProcessHoldsTheStoreWithTheWindowAnswering)
{
    Identity("Dave", "", true);
    Start();
    auto dialog = Open();
    ASSERT_EQ(dialog->GetDigitalIDCount(), 1u);
    Select(*dialog, 0);
    std::optional<HeldStore> opening;
    std::optional<HeldStore> login;
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_TRANSFER)),
                  Box("Question", "Are you sure you want to transfer the Digital ID:"),
                  HoldTheStoreAt("Should the CA certificates", opening, wxID_CANCEL),
                  ExpectDialog<CPinEntryDialog>([&login](CPinEntryDialog& entry) {
                      EXPECT_TRUE(login.emplace().Hold(HeldStore::kReadersAndTokens));
                      FindControls<CSecureTextControl>(&entry).at(0)->SetValue("1234");
                      return wxID_OK;
                  }),
                  Box("Information", "The Digital ID was transferred successfully!"));
    ASSERT_TRUE(opening && login);
    EXPECT_TRUE(opening->AnsweredBehindTheBox());
    EXPECT_TRUE(login->AnsweredBehindTheBox());
    ASSERT_EQ(dialog->GetDigitalIDCount(), 1u);
    EXPECT_EQ(dialog->GetDigitalID(0).Location, OnToken);
}

TEST_F(DigitalIDsDialogTest, AChainShortOfARootIsExtendedFromTheTokenUpToItsRoot)
{
    Authority("Root", "", "", true);
    Authority("Sub", "Root", "", true);
    Issued("Alice", "Sub");
    Start();
    auto dialog = Open();
    ASSERT_EQ(dialog->GetDigitalIDCount(), 1u);
    Select(*dialog, 0);
    EXPECT_EQ(PathRows(*dialog), (std::vector<wxString>{"Sub/card only", "Root/card only"}));
    EXPECT_TRUE(dialog->GetDigitalID(0).ChainChecked);
    EXPECT_FALSE(dialog->GetDigitalID(0).ChainComplete);
    EXPECT_FALSE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_IMPORT_CHAIN)->IsEnabled());
}

TEST_F(DigitalIDsDialogTest, TheTrustChainImportWritesWhatTheTokenLacks)
{
    auto dialog = OpenWithTheChainInTheStores();
    EXPECT_EQ(PathRows(*dialog), (std::vector<wxString>{"Sub/Intermediate CAs", "Root/Trusted Root CAs"}));
    ASSERT_TRUE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_IMPORT_CHAIN)->IsEnabled());
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_IMPORT_CHAIN)), TypePin("1234"),
                  Box("Information", "The trust chain was imported successfully!"));
    EXPECT_EQ(Count(TokenObjects(), "  certificate  "), 3u) << TokenObjects();
    // The rebuilt list knows the chain is on the token now.
    ASSERT_EQ(dialog->GetDigitalIDCount(), 1u);
    Select(*dialog, 0);
    EXPECT_TRUE(dialog->GetDigitalID(0).ChainOnToken);
    EXPECT_FALSE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_IMPORT_CHAIN)->IsEnabled());
}

TEST_F(DigitalIDsDialogTest, ATokenThatGoesDuringTheDeleteQuestionLeavesTheRecordUntilTheActionEnds)
{
    auto dialog = OpenWithAliceAndBob();
    Select(*dialog, 0);
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)),
                  TokenGoesDuringQuestion(*dialog, "Are you sure you want to delete the Digital ID:"));
    ExpectRebuiltWithoutToken(*dialog, 2);
}

TEST_F(DigitalIDsDialogTest, ATokenThatGoesDuringTheTransferQuestionLeavesTheRecordUntilTheActionEnds)
{
    Identity("Dave", "", true);
    Start();
    auto dialog = Open();
    Select(*dialog, 0);
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_TRANSFER)),
                  TokenGoesDuringQuestion(*dialog, "Are you sure you want to transfer the Digital ID:"));
    ExpectRebuiltWithoutToken(*dialog, 1);
}

// The token's change is still queued when the user clicks a row: it arrives in the busy box that
// gathers the trust chains, and waits there until the details are shown.
TEST_F(DigitalIDsDialogTest, ATokenEventQueuedBeforeARowClickWaitsUntilTheDetailsAreShown)
{
    Identity("Alice", "01");
    Start();
    auto dialog = Open();
    ASSERT_FALSE(dialog->GetDigitalID(0).ChainChecked);
    wxListCtrl* personal = List(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_PERSONAL);
    int selectedDuringWait = -1;
    personal->Bind(wxEVT_LIST_ITEM_SELECTED, [&](wxListEvent& event) {
        RemoveToken(*dialog);
        dialog->CallAfter([&] { selectedDuringWait = personal->GetSelectedItemCount(); });
        event.Skip();
    });
    Select(*dialog, 0);
    EXPECT_EQ(selectedDuringWait, 1) << "the list was rebuilt while the details were being gathered";
    ExpectRebuiltWithoutToken(*dialog, 1);
}

// Input that reaches the dialog as the trust chains' busy box goes (the Delete button's mnemonic
// typed at once) is handled once the details are shown, with the buttons they enable: not in
// between, where the key would meet the button still disabled and be lost.
TEST_F(DigitalIDsDialogTest, InputQueuedAsTheGatheringsBoxGoesMeetsTheDetailsShown)
{
    Identity("Alice", "01");
    Start();
    auto dialog = Open();
    ASSERT_FALSE(dialog->GetDigitalID(0).ChainChecked);
    std::optional<bool> deleteEnabled;
    wxButton* remove = Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE);
    const auto hidden = [&](wxShowEvent& event) {
        if (!event.IsShown())
            dialog->CallAfter([&] { deleteEnabled = remove->IsEnabled(); });
        event.Skip();
    };
    const BusyBoxShown gathering([&] {
        for (CBusyDialog* box : FindControls<CBusyDialog>(dialog.get()))
            box->Bind(wxEVT_SHOW, hidden);
    });
    Select(*dialog, 0);
    ASSERT_TRUE(gathering.Done());
    ASSERT_TRUE(RunEventLoopUntil([&] { return deleteEnabled.has_value(); }));
    EXPECT_TRUE(*deleteEnabled);
}

// A token that arrives while another process holds the store: the dialog registers its
// certificates and rebuilds the list behind its busy box with the window answering, and lists the
// token's certificate once the store is free.
TEST_F(DigitalIDsDialogTest, ANewTokenIsRegisteredWhileAnotherProcessHoldsTheStoreWithTheWindowAnswering)
{
    Identity("Alice", "01");
    pki.Key("Erin", "rsa:1024");
    pki.Certificate("Erin", "Erin", {"/CN=Erin", {}, "", 0});
    pki.Der("Erin");
    Start();
    auto dialog = Open();
    ASSERT_EQ(dialog->GetDigitalIDCount(), 1u);
    const CK_SLOT_ID first = app->GetTokenMonitor()->GetPresentSlots().at(0);
    Sim("add-reader 'Reader B'");
    Sim("create 0002 --label Erin --pin 1234 --puk 12345678 --insert 'Reader B'");
    Sim("add-object 0002 --class certificate --file " + pki.Path("Erin.der") + " --id 01");
    ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetTokenMonitor()->CountPresentTokens() == 2; }));
    ProcessPendingEvents();
    std::vector<CK_SLOT_ID> slots = app->GetTokenMonitor()->GetPresentSlots();
    slots.erase(std::remove(slots.begin(), slots.end(), first), slots.end());
    ASSERT_EQ(slots.size(), 1u);
    HeldStore store;
    ASSERT_TRUE(store.Hold(HeldStore::kReadersAndTokens));
    CThreadEvent::PostSlot(dialog.get(), ID_EVT_SLOT_FOUND, slots[0]);
    ASSERT_TRUE(RunEventLoopUntil([&] { return dialog->GetDigitalIDCount() == 2; }));
    EXPECT_TRUE(store.AnsweredBehindTheBox());
    const size_t erin = dialog->GetDigitalID(0).SubjectName == "Erin" ? 0 : 1;
    EXPECT_EQ(dialog->GetDigitalID(erin).SubjectName, "Erin");
    EXPECT_EQ(dialog->GetDigitalID(erin).Location, OnToken);
    EXPECT_EQ(dialog->GetDigitalID(erin).TokenLabel, "Erin");
    EXPECT_TRUE(dialog->IsEnabled());
}

// The user registers a certificate of the selected record's path that only the token holds while
// another process holds the store: the registration and the rebuilt list wait behind the busy
// box with the window answering, and the certificate is listed once the store is free.
TEST_F(DigitalIDsDialogTest, ACertificateIsRegisteredWhileAnotherProcessHoldsTheStoreWithTheWindowAnswering)
{
    Authority("Root", "", "", true);
    Issued("Alice", "Root");
    Start();
    auto dialog = Open();
    ASSERT_EQ(dialog->GetDigitalIDCount(), 1u);
    Select(*dialog, 0);
    ASSERT_EQ(PathRows(*dialog), (std::vector<wxString>{"Root/card only"}));
    List(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_PATH)->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ProcessPendingEvents();
    HeldStore store;
    ASSERT_TRUE(store.Hold(HeldStore::kReadersAndTokens));
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_VIEW)),
                  Box("Question", "This certificate is currently not registered."));
    EXPECT_TRUE(store.AnsweredBehindTheBox());
    ASSERT_EQ(dialog->GetDigitalIDCount(), 2u);
    const size_t root = dialog->GetDigitalID(0).SubjectName == "Root" ? 0 : 1;
    EXPECT_EQ(dialog->GetDigitalID(root).SubjectName, "Root");
    EXPECT_EQ(dialog->GetDigitalID(root).Location, OnToken);
    EXPECT_TRUE(dialog->IsEnabled());
}

// A deletion while another process holds the store, as its session is opened and again as it is
// closed: each wait is behind a busy box with the window answering, and the deletion ends as
// usual once the store is free.
TEST_F(DigitalIDsDialogTest, ADeletionOpensAndClosesItsSessionWhileAnotherProcessHoldsTheStoreWithTheWindowAnswering)
{
    auto dialog = OpenWithAliceAndBob();
    ASSERT_EQ(dialog->GetDigitalIDCount(), 2u);
    const long alice = dialog->GetDigitalID(0).SubjectName == "Alice" ? 0 : 1;
    Select(*dialog, alice);
    std::optional<HeldStore> opening;
    std::optional<HeldStore> closing;
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)),
                  HoldTheStoreAt("Are you sure you want to delete the Digital ID:", opening), TypePin("1234"),
                  HoldTheStoreAt("The Digital ID was deleted successfully!", closing));
    ASSERT_TRUE(opening && closing);
    EXPECT_TRUE(opening->AnsweredBehindTheBox());
    EXPECT_TRUE(closing->AnsweredBehindTheBox());
    ExpectAliceOnNoTokenAndBobOnIt(*dialog);
    const std::string objects = TokenObjects();
    EXPECT_EQ(Count(objects, "  certificate  "), 1u) << objects;
    EXPECT_TRUE(dialog->IsEnabled());
}

// The copy reads the certificate from the tokens while another process holds the store: it waits
// behind its busy box with the window answering, and the store's entry is the marked copy once
// the store is free.
TEST_F(DigitalIDsDialogTest, ACopyToTheStoreWaitsForAStoreAnotherProcessHoldsWithTheWindowAnswering)
{
    Identity("Alice", "01");
    Start();
    ASSERT_EQ(platform::RegisterStoreProvider(platform::kTokenStoreProvider), 0u);
    platform::CCertStore::SetProviderSource(platform::kTokenStoreProvider, ReadTokenCertificates);
    auto dialog = Open(true);
    Select(*dialog, 0);
    ASSERT_TRUE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_COPY)->IsEnabled());
    {
        HeldStore store;
        ASSERT_TRUE(store.Hold(HeldStore::kReadersAndTokens));
        wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_COPY)),
                      Box("Question", "This will copy the certificate of the following Digital ID\ninto your personal certificate store on this computer:"),
                      Box("Information", "The certificate was copied to your personal certificate store."));
        EXPECT_TRUE(store.AnsweredBehindTheBox());
    }
    platform::CCertStore::SetProviderSource(platform::kTokenStoreProvider, nullptr);
    const auto stored = platform::CCertStore::OpenSystem("MY")->Enumerate();
    ASSERT_EQ(stored.size(), 1u);
    platform::CertBytes mark;
    EXPECT_TRUE(stored[0]->GetProperty(platform::kCertPropFirstUser, mark));
    EXPECT_TRUE(dialog->IsEnabled());
}

// The token's state is read afresh after a trust chain import while another process holds the
// store: the read waits behind its busy box with the window answering, and the rebuilt list knows
// the chain is on the token once the store is free.
TEST_F(DigitalIDsDialogTest, TheStateAfterAnImportIsReadWhileAnotherProcessHoldsTheStoreWithTheWindowAnswering)
{
    auto dialog = OpenWithTheChainInTheStores();
    ASSERT_TRUE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_IMPORT_CHAIN)->IsEnabled());
    std::optional<HeldStore> store;
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_IMPORT_CHAIN)), TypePin("1234"),
                  HoldTheStoreAt("The trust chain was imported successfully!", store));
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->AnsweredBehindTheBox());
    ASSERT_EQ(dialog->GetDigitalIDCount(), 1u);
    Select(*dialog, 0);
    EXPECT_TRUE(dialog->GetDigitalID(0).ChainOnToken);
    EXPECT_TRUE(dialog->IsEnabled());
}

// A row whose trust chains are known is selected again while another process holds the store: the
// token's state waits behind the busy box with the window answering, and the details show with the
// token's actions enabled once the store is free.
TEST_F(DigitalIDsDialogTest, ASelectionReadsTheTokensStateWhileAnotherProcessHoldsTheStoreWithTheWindowAnswering)
{
    auto dialog = OpenWithAliceAndBob();
    Select(*dialog, 0);
    Select(*dialog, 1);
    ASSERT_TRUE(dialog->GetDigitalID(0).ChainChecked);
    {
        HeldStore store;
        ASSERT_TRUE(store.Hold(HeldStore::kReadersAndTokens));
        Select(*dialog, 0);
        EXPECT_TRUE(store.AnsweredBehindTheBox());
    }
    EXPECT_EQ(List(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_CONTENTS)->GetItemCount(), 7);
    EXPECT_TRUE(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)->IsEnabled());
    EXPECT_TRUE(dialog->IsEnabled());
}

// The trust chains are gathered while another process holds the store: the window answers, and a
// shut-down cuts the gathering short, the details left empty and the records unchecked.
TEST_F(DigitalIDsDialogTest, TheGatheringAnswersWhileAnotherProcessHoldsTheStoreAndAShutDownCutsItShort)
{
    Authority("Root", "", "", true);
    Issued("Alice", "Root");
    Start();
    auto dialog = Open();
    ASSERT_EQ(dialog->GetDigitalIDCount(), 1u);
    std::optional<bool> ended;
    const auto ping = PingAndEndTheWait(*dialog, "Gathering trust chain information...", ended);
    Select(*dialog, 0);
    EXPECT_TRUE(ping->Answered());
    EXPECT_EQ(ended, true);
    EXPECT_FALSE(dialog->GetDigitalID(0).ChainChecked);
    EXPECT_EQ(List(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_CONTENTS)->GetItemCount(), 0);
    EXPECT_TRUE(dialog->IsEnabled());
    // The gathering finishes on its own once the store is free.
    EXPECT_TRUE(RunEventLoopUntil([] { return !ModuleCallsStillRunning(); }));
}

// The transfer writes while another process holds the store: the window answers, a shut-down
// waits for the write, and the token holds the whole digital ID once the store is free.
TEST_F(DigitalIDsDialogTest, ATransferAnswersWhileAnotherProcessHoldsTheStoreAndAShutDownWaitsForIt)
{
    Identity("Dave", "", true);
    Start();
    auto dialog = Open();
    Select(*dialog, 0);
    std::optional<bool> ended;
    const auto ping = PingAndEndTheWait(*dialog, "Transferring the Digital ID...", ended);
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_TRANSFER)),
                  Box("Question", "Are you sure you want to transfer the Digital ID:"),
                  Box("Question", "Should the CA certificates", wxID_CANCEL), TypePin("1234"),
                  Box("Information", "The Digital ID was transferred successfully!"));
    EXPECT_TRUE(ping->Answered());
    EXPECT_EQ(ended, true);
    const std::string objects = TokenObjects();
    EXPECT_EQ(Count(objects, "  private key  "), 1u) << objects;
    EXPECT_EQ(Count(objects, "  certificate  "), 1u) << objects;
}

// The deletion writes while another process holds the store: the window answers, a shut-down
// waits for the write, and the token has lost the whole digital ID once the store is free.
TEST_F(DigitalIDsDialogTest, ADeletionAnswersWhileAnotherProcessHoldsTheStoreAndAShutDownWaitsForIt)
{
    auto dialog = OpenWithAliceAndBob();
    const long alice = dialog->GetDigitalID(0).SubjectName == "Alice" ? 0 : 1;
    Select(*dialog, alice);
    std::optional<bool> ended;
    const auto ping = PingAndEndTheWait(*dialog, "Deleting Digital ID...", ended);
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE)),
                  Box("Question", "Are you sure you want to delete the Digital ID:"), TypePin("1234"),
                  Box("Information", "The Digital ID was deleted successfully!"));
    EXPECT_TRUE(ping->Answered());
    EXPECT_EQ(ended, true);
    const std::string objects = TokenObjects();
    EXPECT_EQ(Count(objects, "  certificate  "), 1u) << objects;
    EXPECT_NE(objects.find("id 02"), std::string::npos) << objects;
}

// The trust chain import writes while another process holds the store: the window answers, a
// shut-down waits for the write, and the token holds the whole chain once the store is free.
TEST_F(DigitalIDsDialogTest, ATrustChainImportAnswersWhileAnotherProcessHoldsTheStoreAndAShutDownWaitsForIt)
{
    auto dialog = OpenWithTheChainInTheStores();
    std::optional<bool> ended;
    const auto ping = PingAndEndTheWait(*dialog, "Importing trust chain...", ended);
    wxTEST_DIALOG(Click(Button(*dialog, CShowDigitalIDsDialog::ID_DIGITALIDS_IMPORT_CHAIN)), TypePin("1234"),
                  Box("Information", "The trust chain was imported successfully!"));
    EXPECT_TRUE(ping->Answered());
    EXPECT_EQ(ended, true);
    EXPECT_EQ(Count(TokenObjects(), "  certificate  "), 3u) << TokenObjects();
}
