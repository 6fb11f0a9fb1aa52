/*
 * Drives the main window's menu commands on the demo and checks what each leaves outside the
 * program. Each test picks a command inside Road and answers its dialogs through Dialog. The
 * checks that need the program's work to be done come after Road has returned: a saved file, the
 * machine or user hive, the simulated token's objects, or a tool's output. ReadText, Eventually,
 * ChoosePath and ListTexts are shared by several tests, and Forward steps through the task wizard
 * page by page, each page named by its caption in the order the wizard shows them.
 */
#include <fstream>
#include <iterator>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/slider.h>

#include "app/tests/DemoRoad.h"
#include "app/tests/ProgramProcess.h"
#include "shell/MainMenus.h"
#include "shell/WizardDialog.h"

using namespace demo_road;

namespace {

// Serves both as the row label a command is chosen on and as text expected in the token's
// information rows.
const char kDemoToken[] = "Demo token";

std::string ReadText(const std::string& path)
{
    // Binary mode keeps "\r\n" as it is, which the Entrust check looks for. A file that cannot be
    // opened reads as an empty string, so the finds that follow fail as expectations and do not
    // throw.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Whether the condition comes true before the road's time-out.
bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kRoadTimeout;
    // The condition is asked before the deadline is looked at. A condition already true returns at
    // once, and one that is false is still asked once more after each 100 ms sleep until the
    // deadline has passed.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Answers a save chooser with the path, once the chooser holds it: the toolkit's chooser
// moves to the path's folder in the background.
void ChoosePath(Dialog& chooser, const std::string& path)
{
    // Pressing OK before the chooser reports the same path would accept whatever folder and name
    // it held at that moment.
    chooser.SetPath(path);
    EXPECT_TRUE(Eventually([&] {
        wxString chosen;
        chooser.Inspect([&](wxTopLevelWindow& window) { chosen = static_cast<wxFileDialog&>(window).GetPath(); });
        return chosen == path;
    })) << path;
    chooser.Press(wxID_OK);
    // Waiting for the chooser to close keeps the caller's next press on the dialog that opened it.
    chooser.WaitClosed();
}

// Every cell of the dialog's list controls, one row a line, cells separated by " | ".
wxString ListTexts(const Dialog& dialog)
{
    wxString texts;
    dialog.Inspect([&](wxTopLevelWindow& window) {
        // Every list control of the dialog adds to one text. For example, a row with cells "a" and
        // "b" gives "a | b | \n", so each cell, the last one too, is followed by the separator.
        for (wxListCtrl* list : testing_support::FindControls<wxListCtrl>(&window))
            for (long row = 0; row < list->GetItemCount(); ++row) {
                for (int column = 0; column < list->GetColumnCount(); ++column)
                    texts << list->GetItemText(row, column) << " | ";
                texts << "\n";
            }
    });
    return texts;
}

// The main window's commands of the Token, Integration, Tasks, Options and Help menus, each
// chosen from the menu on the demo and followed to its effect outside the program.
class WindowCommandRoads : public DemoRoadTest {
protected:
    // Moves the wizard on to its next page.
    void Forward(const wxString& caption, const std::function<void(Dialog&)>& fill = nullptr)
    {
        // Each call waits for the page with that caption, so the calls must follow the wizard's
        // page order. The fill step runs before the page is left.
        Dialog page = WaitForDialog(caption);
        if (fill)
            fill(page);
        page.Press(ID_WIZARD_FORWARD);
    }
};

TEST_F(WindowCommandRoads, ShowTokenInfo)
{
    std::string slots;
    // The serial is first read from outside the program through Pkcs11. The test then expects it,
    // with the label, among the dialog's rows.
    ASSERT_EQ(Pkcs11("--list-token-slots", &slots), 0) << slots;
    ASSERT_NE(slots.find("DEMO0001"), std::string::npos) << slots;
    Road([&] {
        Choose(kDemoToken, ID_CMD_SHOW_TOKEN_INFO);
        Dialog information = WaitForDialog("Token Information (Demo token)");
        const wxString rows = ListTexts(information);
        EXPECT_TRUE(rows.Contains("DEMO0001")) << rows;
        EXPECT_TRUE(rows.Contains(kDemoToken)) << rows;
        information.Press(wxID_OK);
        WaitUntilIdle();
    });
}

// The demo token's certificate, looked at and saved: the PEM file is the certificate on the token.
TEST_F(WindowCommandRoads, ShowTokenObjectsViewsAndSavesTheCertificate)
{
    // After Road, openssl reads this file as PEM. Its subject must name the demo's certificate
    // user.
    const std::string saved = DemoPath("saved.cer");
    Road([&] {
        Choose(kDemoToken, ID_CMD_SHOW_TOKEN_OBJECTS);
        Dialog objects = WaitForDialog("PKCS #11 Objects (Demo token)");
        const wxString rows = ListTexts(objects);
        EXPECT_TRUE(rows.Contains("Demo token ID")) << rows;
        EXPECT_TRUE(rows.Contains("Demo data object")) << rows;
        objects.SelectRow(1306, "Certificate");
        objects.Press("View Certificate");
        Dialog viewer = WaitForDialog("Certificate");
        EXPECT_TRUE(ListTexts(viewer).Contains("Demo Token User")) << ListTexts(viewer);
        viewer.Press(wxID_OK);
        // The viewer must be gone before the objects dialog is pressed again for Save Object.
        WaitGone("Certificate");
        objects.Press("Save Object");
        Dialog chooser = WaitForDialog("Save Certificate");
        ChoosePath(chooser, saved);
        objects.Press(wxID_OK);
        WaitUntilIdle();
    });
    std::string subject;
    EXPECT_EQ(RunTool("openssl x509 -in " + Quote(saved) + " -noout -subject", &subject), 0) << subject;
    EXPECT_NE(subject.find("CN = Demo Token User"), std::string::npos) << subject;
}

// The unknown Java Card of the demo becomes a copy of the card type the demo knows: the new type
// and its smart-card list entry are in the machine's hive, and the token is read as known.
TEST_F(WindowCommandRoads, QueryUnknownTokenRegistersTheJavaCard)
{
    Road([&] {
        Choose("Unknown Token", ID_CMD_QUERY_UNKNOWN_TOKEN);
        Dialog query = WaitForDialog("Unknown Java Card");
        query.Check(1703);
        query.Inspect([](wxTopLevelWindow& window) {
            const std::vector<wxComboBox*> types = testing_support::FindControls<wxComboBox>(&window);
            // The demo knows exactly one card type, so there must be one combo box holding one
            // entry. Selection 0 is that type.
            ASSERT_EQ(types.size(), 1u);
            ASSERT_EQ(types.front()->GetCount(), 1u);
            types.front()->SetSelection(0);
        });
        query.Press("Apply Settings");
        Dialog name = WaitForDialog("Enter Name");
        name.SetTextAt(0, "Road Java Card");
        name.Press(wxID_OK);
        Dialog done = WaitForDialog("Information");
        EXPECT_TRUE(done.HasText("have successfully")) << done.Text();
        done.Press(wxID_OK);
        WaitGone("Information");
        query.Press(wxID_OK);
        WaitUntilIdle();
        // The row only changes once the program reads the token again as the new type, so the list
        // is polled until "Unknown Token" has gone.
        EXPECT_TRUE(Eventually([&] {
            bool unknown = true;
            OnGui([&] { unknown = app_test::TokenList(app)->FindItem(-1, "Unknown Token") != wxNOT_FOUND; });
            return !unknown;
        }));
    });
    const std::string hive = MachineHive();
    // The new type's key ends with its name, and its Name value holds the same name.
    EXPECT_NE(hive.find("\\Road Java Card]"), std::string::npos) << hive;
    EXPECT_NE(hive.find("\"Name\"=\"Road Java Card\""), std::string::npos) << hive;
}

TEST_F(WindowCommandRoads, ManageTasksAddsATaskForAllTokens)
{
    Road([&] {
        Choose(ID_CMD_MANAGE_TASKS);
        Dialog tasks = WaitForDialog("Manage Tasks");
        tasks.Press("Add Task...");
        Forward("Add New Task");
        Forward("Step 1: Select the task type");
        // The application path and the task name are the only fields filled. The hive key "All
        // cards" below shows the tokens page was left as it came.
        Forward("Step 2: Select the application", [](Dialog& page) { page.SetTextAt(0, "/usr/bin/true"); });
        Forward("Step 3: Select the tokens the task applies to");
        Forward("Step 4: Enter a name for the task", [](Dialog& page) { page.SetTextAt(0, "Road task"); });
        Forward("Task added successfully");
        // The task list is polled, as it is filled again after the wizard has closed.
        EXPECT_TRUE(Eventually([&] { return ListTexts(tasks).Contains("Road task"); })) << ListTexts(tasks);
        tasks.Press(wxID_OK);
        WaitUntilIdle();
    });
    const std::string hive = MachineHive();
    EXPECT_NE(hive.find("\\Tasks\\All cards\\Road task]"), std::string::npos) << hive;
    EXPECT_NE(hive.find("/usr/bin/true"), std::string::npos) << hive;
}

TEST_F(WindowCommandRoads, ChangePinTimeout)
{
    Road([&] {
        Choose(kDemoToken, ID_CMD_CHANGE_PIN_TIMEOUT);
        Dialog timeout = WaitForDialog("Change PIN Timeout");
        timeout.Inspect([](wxTopLevelWindow& window) {
            auto* disabled = testing_support::FindControlByName<wxCheckBox>(&window, "check");
            auto* slider = testing_support::FindControlByName<wxSlider>(&window, "slider");
            ASSERT_TRUE(disabled && slider);
            EXPECT_TRUE(disabled->GetValue());
            // SetValue raises no checkbox event, so the click is sent by hand. Its handler is what
            // enables the slider checked next.
            disabled->SetValue(false);
            wxCommandEvent click(wxEVT_CHECKBOX, disabled->GetId());
            click.SetEventObject(disabled);
            click.SetInt(0);
            disabled->ProcessWindowEvent(click);
            EXPECT_TRUE(slider->IsEnabled());
            slider->SetValue(300);
        });
        timeout.Press(wxID_OK);
        Dialog pin = WaitForDialog("Enter PIN");
        // The demo token's PIN. The changed timeout is only written after this prompt is answered.
        pin.SetTextAt(0, "1234");
        pin.Press(wxID_OK);
        Dialog done = WaitForDialog("Information");
        EXPECT_TRUE(done.HasText("Your PIN timeout was successfully changed!")) << done.Text();
        done.Press(wxID_OK);
        WaitUntilIdle();
    });
    const std::string objects = SimObjects("DEMO0001");
    // The slider's 300 shows up as "timeout 300" in the simulator's line for the PIN, next to its
    // unchanged tries and length.
    EXPECT_NE(objects.find("kind 2  initialised  tries 3/3  length 4-15  timeout 300"), std::string::npos) << objects;
}

TEST_F(WindowCommandRoads, TerminalSettingsSwitchAReaderOff)
{
    Road([&] {
        Choose(ID_CMD_TERMINAL_SETTINGS);
        Dialog settings = WaitForDialog("Terminal Settings");
        settings.Inspect([](wxTopLevelWindow& window) {
            // The reader is found by its label and must start switched on. After OK, its name is
            // the value stored under DisableReaders in the machine hive.
            wxCheckBox* reader = testing_support::FindControlByLabel<wxCheckBox>(&window, "Kestrova Virtual Reader 2");
            ASSERT_TRUE(reader);
            EXPECT_TRUE(reader->GetValue());
            reader->SetValue(false);
        });
        settings.Press(wxID_OK);
        Dialog notice = WaitForDialog("Reader Selection Saved");
        EXPECT_TRUE(notice.HasText("It takes effect when a program next loads the Kestrova token module")) << notice.Text();
        notice.Press(wxID_OK);
        WaitUntilIdle();
    });
    EXPECT_NE(MachineHive().find("\"DisableReaders\"=\"Kestrova Virtual Reader 2\""), std::string::npos)
        << MachineHive();
}

TEST_F(WindowCommandRoads, InstallInFirefox)
{
    Road([&] {
        Choose(ID_CMD_INSTALL_FIREFOX);
        Dialog installer = WaitForDialog("Brisquet");
        installer.Inspect([](wxTopLevelWindow& window) {
            auto* browsers = testing_support::FindControl<wxListCtrl>(&window, 2);
            // Exactly one browser must be offered; its row 0 is selected before Install.
            ASSERT_TRUE(browsers && browsers->GetItemCount() == 1);
            browsers->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        });
        installer.Press("Install");
        Dialog done = WaitForDialog("Success");
        EXPECT_TRUE(done.HasText("Kestrova has been successfully installed in Firefox")) << done.Text();
        done.Press(wxID_OK);
        WaitGone("Success");
        installer.Press(wxID_OK);
        WaitUntilIdle();
    });
    std::string modules;
    // The "sql:" prefix makes modutil open the profile's SQLite NSS database, where the installed
    // module must be listed by name.
    EXPECT_EQ(RunTool("modutil -list -dbdir " + Quote("sql:" + FirefoxProfile()), &modules), 0) << modules;
    EXPECT_NE(modules.find("Kestrova PKCS #11 Library"), std::string::npos) << modules;
}

TEST_F(WindowCommandRoads, InstallInEntrust)
{
    Road([&] {
        Choose(ID_CMD_INSTALL_ENTRUST);
        Dialog installer = WaitForDialog("Vantrosk");
        EXPECT_TRUE(installer.HasText("Install Kestrova in Entrust")) << installer.Text();
        installer.Press("Install");
        Dialog done = WaitForDialog("Information");
        EXPECT_TRUE(done.HasText("Kestrova was successfully installed in Entrust!")) << done.Text();
        done.Press(wxID_OK);
        WaitUntilIdle();
    });
    const std::string ini = ReadText(DemoPath("machine/windows/Entrust.ini"));
    const std::string module = DemoPath("machine/windows/system32/BRELVANTO.DLL");
    // Both entries must name the same module path and end with a Windows line break, which the
    // binary read has kept.
    EXPECT_NE(ini.find("CryptokiLibraryNT=" + module + "\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CryptokiLibrary95=" + module + "\r\n"), std::string::npos) << ini;
}

TEST_F(WindowCommandRoads, VersionsAreShownAndSaved)
{
    const std::string report = DemoPath("versions.txt");
    Road([&] {
        Choose(ID_CMD_VERSIONS);
        Dialog versions = WaitForDialog("Version Information");
        const wxString rows = ListTexts(versions);
        EXPECT_TRUE(rows.Contains("Kestrova")) << rows;
        // The same two names are expected first in the dialog's rows and then in the saved report.
        EXPECT_TRUE(rows.Contains("quilmora")) << rows;
        versions.Press("Save Information...");
        Dialog chooser = WaitForDialog("Save Version Information");
        ChoosePath(chooser, report);
        versions.Press(wxID_OK);
        WaitUntilIdle();
    });
    const std::string text = ReadText(report);
    EXPECT_NE(text.find("Kestrova"), std::string::npos) << text;
    EXPECT_NE(text.find("quilmora"), std::string::npos) << text;
}

TEST_F(WindowCommandRoads, About)
{
    Road([&] {
        Choose(ID_CMD_ABOUT);
        Dialog about = WaitForDialog("About");
        about.Press(wxID_OK);
        WaitUntilIdle();
    });
}

// The program as the user starts and ends it: "E&xit" on the Digital IDs menu, chosen with the
// keyboard, ends the process and leaves the window's place in the user's hive.
TEST_F(WindowCommandRoads, ExitEndsTheProgramAndKeepsTheWindowsPlace)
{
    // This test starts its own process outside Road, as the user would, so that the end of the
    // process itself can be seen.
    ProgramProcess program({});
    const std::string window = WaitForWindow("Varnholt");
    ASSERT_FALSE(window.empty());
    // "alt+d" opens the Digital IDs menu, and "x" is the mnemonic of its E&xit item.
    EXPECT_TRUE(ChooseFromMenu([&] { return PressKeys(window, "alt+d"); }, "x", MenuItemState::AlwaysEnabled));
    EXPECT_EQ(program.WaitForExit(), 0);
    // The user hive is read only after the process has ended with 0. It must then hold the Windows
    // key and an entry naming the main window.
    const std::string hive = UserHive();
    EXPECT_NE(hive.find("\\Kestrova\\2.0\\Windows]"), std::string::npos) << hive;
    EXPECT_NE(hive.find("Varnholt"), std::string::npos) << hive;
}

}  // namespace
