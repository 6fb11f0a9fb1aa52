#pragma once

// End-to-end roads
// ================
// Each test runs the program with its real feature set on a fresh copy of the demo set-up
// (scripts/demo-setup.sh: DEMO0001 "Demo token" with PIN 1234, PUK 12345678 and signature PIN
// 123456 in reader 0, the blank DEMO0002 in reader 1, the biometric DEMO0003 "Biometric token"
// in reader 2, an unknown Java Card in reader 3), then walks one road as a user does: it
// chooses a menu item, answers the dialogs that appear, and checks the effect with tools
// outside the program.
//
// The road runs on a thread of its own, the user, while the GUI thread keeps the program's event
// loop going; every dialog the program shows runs for real, and the user finds it by its
// caption. Whatever the user does to a window goes to the GUI thread and waits there.
//
//   TEST_F(DemoRoadTest, ChangePin) {
//       Road([&] {
//           Choose("Demo token", ID_CMD_CHANGE_PIN);
//           Dialog pins = WaitForDialog("Change PIN");
//           pins.SetTextAt(0, "1234");
//           ...
//           pins.Press(wxID_OK);
//           WaitUntilIdle();
//       });
//       EXPECT_EQ(Pkcs11("--login --pin 5678 --token-label 'Demo token' --list-objects"), 0);
//   }
//
// A step that fails (a dialog that never appears, a control that is not there) fails the test
// and the rest of the road is skipped; whatever dialogs are still open then are cancelled.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "shell/tests/AppUnderTest.h"
#include "testing/TimeLimits.h"

namespace demo_road {

// Long enough for a loaded CI machine: a step that waits longer than this has failed.
constexpr std::chrono::seconds kRoadTimeout = testing_support::HangLimit(std::chrono::seconds(60));

class RoadDialogHook;

// A dialog (or other top-level window) the program is showing. Every call goes to the GUI
// thread; on a road that has already failed the calls do nothing.
class Dialog {
public:
    Dialog() = default;
    Dialog(wxTopLevelWindow* window, RoadDialogHook* hook);

    bool IsOk() const { return m_window != nullptr; }
    wxString Title() const;
    // The static texts, top to bottom as created, one a line.
    wxString Text() const;
    bool HasText(const wxString& part) const { return Text().Contains(part); }

    // Text controls (PIN fields included), by id, by window name or as the index-th in
    // creation order.
    void SetText(int id, const wxString& value);
    void SetText(const wxString& name, const wxString& value);
    void SetTextAt(size_t index, const wxString& value);
    wxString GetText(int id) const;
    wxString GetTextAt(size_t index) const;
    // A check box or radio button, by id or by its label without the mnemonic.
    void Check(int id, bool checked = true);
    void Check(const wxString& label, bool checked = true);
    // wxChoice, wxComboBox, wxListBox or wxRadioBox: the entry whose text it is.
    void Select(int id, const wxString& entry);
    // Selects the row of a list control whose first column reads text.
    void SelectRow(int listId, const wxString& text);
    // A file or folder chooser: the path it hands back when it is answered.
    void SetPath(const wxString& path);

    // Clicks the button (by id or by its label without the mnemonic) as the user does; returns
    // once the click has been handled or has brought up a dialog of its own. A native chooser
    // is answered with the id.
    void Press(int id);
    void Press(const wxString& label);
    // Waits until the dialog has gone.
    void WaitClosed() const;

    // Runs the call with the window on the GUI thread (for a check of one's own).
    void Inspect(const std::function<void(wxTopLevelWindow&)>& call) const;

private:
    void Click(const std::function<wxWindow*(wxTopLevelWindow&)>& find, const wxString& what, int nativeAnswer);

    // Only ever dereferenced on the GUI thread, once it is known to be still there: a weak
    // reference would be updated from two threads.
    wxTopLevelWindow* m_window = nullptr;
    RoadDialogHook* m_hook = nullptr;
};

class DemoRoadTest : public testing_support::GuiTest {
protected:
    DemoRoadTest();
    ~DemoRoadTest() override;
    void SetUp() override;
    void TearDown() override;

    // Runs the user's steps on a thread of their own until they end; starts the program first
    // when it is not running yet (a test may change the demo before that).
    void Road(const std::function<void()>& steps);
    void StartProgram();

    // User steps. Choose selects the token's row (by its label), checks that the command is
    // enabled on the menu bar, and sends it as the menu does; without a label the command
    // goes to the window as it stands.
    void Choose(const wxString& tokenLabel, int command);
    void Choose(int command);
    Dialog WaitForDialog(const wxString& caption);
    // Waits until the command has ended: no dialog open, the window enabled and ready.
    void WaitUntilIdle();
    // Waits until no window has this caption any more. A box that has only closed may still be
    // leaving its modal loop: a click in its parent then would end the wrong loop.
    void WaitGone(const wxString& caption);
    // Answers the program's information box, which must hold the text, and waits until it has gone.
    void Acknowledge(const wxString& text);
    // Runs the call on the GUI thread and waits for it.
    void OnGui(const std::function<void()>& call);

    CMainWindow* MainWindow() const { return app->GetMainWindow(); }

    app_test::TrevaloUnderTest app;
    std::unique_ptr<RoadDialogHook> m_hook;
};

// Where the demo lives: DemoPath("machine") is its machine root.
std::string DemoPath(const std::string& relative);
std::string BinPath(const std::string& name);

// The text as one word of a shell command line.
std::string Quote(const std::string& text);
// Runs a shell command line; returns its exit status and, when asked, its output (standard
// output and error together).
int RunTool(const std::string& commandLine, std::string* output = nullptr);
// pkcs11-tool on the simulated module: Pkcs11("--token-label 'Demo token' --list-objects", &out).
int Pkcs11(const std::string& arguments, std::string* output = nullptr);
// What `kestrova-sim objects SERIAL` lists.
std::string SimObjects(const std::string& serial);
// Whether the demo token takes that PIN (pkcs11-tool logs in with it).
bool DemoTokenLogsIn(const std::string& pin);
// The user locks the demo token's PIN with wrong logins before starting the program; whether it
// is locked.
bool LockDemoTokenPin();
// The machine's and the user's hive files as text.
std::string MachineHive();
std::string UserHive();
// The demo user's Firefox profile folder (for modutil and certutil).
std::string FirefoxProfile();

}  // namespace demo_road
