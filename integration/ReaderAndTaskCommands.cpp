#include "integration/ReaderAndTaskCommands.h"

#include "integration/AtrCheck.h"
#include "integration/TaskManagementDialog.h"
#include "integration/TerminalSettingsDialog.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/MessageDialog.h"
#include "shell/Trevalo.h"

namespace {

void ManageTasks(CMainWindow& window)
{
    CTaskManagementDialog dialog(&window, window.GetApplication()->GetTokenMonitor());
    window.ShowCommandDialog(dialog);
}

void ManageTerminalSettings(CMainWindow& window)
{
    CTerminalSettingsDialog dialog(&window);
    if (dialog.ReadGivenUp() || window.ShowCommandDialog(dialog) != wxID_OK)
        return;
    // The notice is part of the command: until it is closed the window is not ready, so a
    // token event meanwhile opens nothing over it.
    // Nothing in this program reads the selection back but this dialog: the token module does, when
    // a program loads it, and only a module that knows the value leaves those readers out.
    CMessageDialog notice(&window, _("Reader selection saved"),
                          _("The reader selection has been saved.\n"
                            "It takes effect when a program next loads the Kestrova token module (for Varnholt:\n"
                            "when it is next started), and only with a token module that reads it: the simulated\n"
                            "module, SoftHSM2 and OpenSC's module list every reader."),
                          wxICON_INFORMATION);
    window.ShowCommandDialog(notice);
}

}  // namespace

void RegisterReaderAndTaskCommands(CFeatureRegistry& registry)
{
    registry.AddCommand(ID_CMD_MANAGE_TASKS, ManageTasks);
    registry.AddCommand(ID_CMD_TERMINAL_SETTINGS, ManageTerminalSettings);
    registry.AddMainWindowSetup([](CMainWindow& window) { window.SetUnknownCardCheck(CheckAtrRegistered); });
}
