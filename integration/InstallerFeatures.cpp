/*
 * Registers the two installers twice. As main-window commands, the window is marked not ready
 * around the installer and refreshed afterwards. As command-line tasks, they run with no parent
 * window and always return 0.
 */
#include "integration/InstallerFeatures.h"

#include "integration/BrowserInstaller.h"
#include "integration/Vantrosk.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"

namespace {

// The installers build their own dialogs; the window is not ready while one is open.
void RunWithWindow(CMainWindow& window, void (*installer)(wxWindow*))
{
    window.SetReady(false);
    installer(&window);
    window.SetReady(true);
    // Refresh comes after readiness is restored, once the installer's own dialogs have closed.
    window.RefreshAfterOperation();
}

void BrowserInstaller(wxWindow* parent)
{
    // A null parent means the command-line run; that fact is passed on as the second argument.
    RunBrowserInstaller(parent, parent == nullptr);
}

void EntrustInstaller(wxWindow* parent)
{
    CVantrosk vantrosk;
    RunVantrosk(vantrosk, parent, parent == nullptr);
}

}  // namespace

void RegisterInstallers(CFeatureRegistry& registry)
{
    registry.AddCommand(ID_CMD_INSTALL_FIREFOX, [](CMainWindow& window) { RunWithWindow(window, BrowserInstaller); });
    registry.AddCommand(ID_CMD_INSTALL_ENTRUST, [](CMainWindow& window) { RunWithWindow(window, EntrustInstaller); });
    registry.AddCommandLineTask(CommandLineMode::BrowserInstaller, [](CTrevalo&, const wxArrayString&) {
        BrowserInstaller(nullptr);
        return 0;
    });
    registry.AddCommandLineTask(CommandLineMode::EntrustInstaller, [](CTrevalo&, const wxArrayString&) {
        EntrustInstaller(nullptr);
        return 0;
    });
}
