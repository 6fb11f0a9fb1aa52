#pragma once

// What the tests of the PIN commands share: the application on a token module, the
// commands run as the menu runs them, and the dialogs answered as a user answers them.
#include <cstdio>

#include <wx/checkbox.h>
#include <wx/slider.h>

#include "shell/ChangePinDialog.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MessageDialog.h"
#include "shell/PinEntryDialog.h"
#include "shell/SecureTextControl.h"
#include "shell/tests/AppUnderTest.h"
#include "tokenops/ChgPinTimeoutDlg.h"
#include "tokenops/EnrollFingerprintDialog.h"
#include "tokenops/PinOperationCommands.h"
#include "tokenops/TokenOperationDialogs.h"
#include "tokenops/UnlockPinCommand.h"

namespace pin_test {

using namespace testing_support;
using namespace app_test;

// The token file of serial "0001" is named by the serial in hexadecimal.
inline const std::string kAliceFile = "30303031";

inline std::string SimOutput(const std::string& arguments)
{
    std::string output;
    FILE* pipe = popen((std::string(KESTROVA_BIN_DIR) + "/kestrova-sim " + arguments + " 2>&1").c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pipe)
        pclose(pipe);
    return output;
}

// Logs in with pkcs11-tool through the module of the run: an independent look at the token.
inline bool ToolLogsIn(const std::string& code, bool securityOfficer = false,
                       const std::string& module = std::string(KESTROVA_BIN_DIR) + "/libquilmora.so --slot-index 0")
{
    return RunCommand("pkcs11-tool --module " + module + " " +
                      (securityOfficer ? "--session-rw --login --login-type so --so-pin " : "--login --pin ") + code +
                      " -O >/dev/null 2>&1") == 0;
}

inline bool Contains(const std::vector<wxString>& labels, const wxString& text)
{
    return std::any_of(labels.begin(), labels.end(), [&](const wxString& label) { return label.Contains(text); });
}

// The change PIN dialog answered with two codes; the first-attempt wording checked when the
// token reports a failed attempt.
inline ExpectDialog<CChangePinDialog> Codes(const wxString& current, const wxString& replacement,
                                     const wxString& shows = wxString())
{
    return ExpectDialog<CChangePinDialog>([=](CChangePinDialog& dialog) {
        if (!shows.empty()) {
            EXPECT_TRUE(Contains(Labels(&dialog), shows)) << shows;
        }
        const auto fields = FindControls<CSecureTextControl>(&dialog);
        fields[0]->SetValue(current);
        fields[1]->SetValue(replacement);
        fields[2]->SetValue(replacement);
        return wxID_OK;
    });
}

inline ExpectDialog<CChangePinDialog> CancelCodes(const wxString& title)
{
    return ExpectDialog<CChangePinDialog>([=](CChangePinDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), title);
        return wxID_CANCEL;
    });
}

inline ExpectDialog<CMessageDialog> Box(const wxString& caption, const wxString& text)
{
    return ExpectDialog<CMessageDialog>([=](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), caption);
        EXPECT_TRUE(Contains(Labels(&box), text)) << text;
        return wxID_OK;
    });
}

inline ExpectDialog<CChgPinTimeoutDlg> Timeout(const std::function<void(wxSlider*, wxCheckBox*)>& set)
{
    return ExpectDialog<CChgPinTimeoutDlg>([=](CChgPinTimeoutDlg& dialog) {
        set(FindControlByName<wxSlider>(&dialog, "slider"), FindControlByName<wxCheckBox>(&dialog, "check"));
        return wxID_OK;
    });
}

class PinOperationsTest : public GuiTest {
protected:
    void SetUp() override
    {
        Sim("add-reader 'Reader A'");
        RegisterPinOperations(CFeatureRegistry::Instance());
        RegisterUnlockPinCommand(CFeatureRegistry::Instance());
        RegisterTokenOperationDialogs(CFeatureRegistry::Instance());
    }
    void TearDown() override { CFeatureRegistry::Instance().Clear(); }

    void Start(const std::string& create)
    {
        Sim("create 0001 --label Alice --insert 'Reader A' " + create);
        Launch("Alice");
    }
    // Starts the application and selects the token of that name once it is operational.
    void Launch(const wxString& name)
    {
        ASSERT_TRUE(app->OnInit());
        window = app->GetMainWindow();
        wxListCtrl* list = TokenList(app);
        ASSERT_TRUE(RunEventLoopUntil([&] { return window->IsReady() && HasRow(list, name, "operational"); }));
        const long row = list->FindItem(-1, name);
        list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        ProcessPendingEvents();
    }
    // Runs the command and waits until its worker has given the window back.
    void Run(int command)
    {
        const MainWindowCommand* run = CFeatureRegistry::Instance().FindCommand(command);
        ASSERT_NE(run, nullptr);
        (*run)(*window);
        EXPECT_TRUE(RunEventLoopUntil([&] { return window->IsReady() && window->IsEnabled(); }));
    }

    TrevaloUnderTest app;
    CMainWindow* window = nullptr;
};

}  // namespace pin_test
