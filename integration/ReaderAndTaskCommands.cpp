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
    if (window.ShowCommandDialog(dialog) != wxID_OK)
        return;
    // The notice is part of the command: until it is closed the window is not ready, so a
    // token event meanwhile opens nothing over it.
    CMessageDialog notice(&window, _("System configuration modified"),
                          _("The Hardware settings have been changed. You have to restart your computer for these "
                            "modifications to be applied."),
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
