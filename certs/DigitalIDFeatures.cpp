/*
 * Wires the digital-ID features into the program: a menu command that opens the digital IDs
 * dialog, a command-line task that shows the expiration warning, and the source of certificates
 * for the tokens' provider store. The warning task runs its scan on its own and then shuts the
 * token library down.
 */
#include "certs/DigitalIDFeatures.h"

#include <wx/defs.h>
#include <wx/snglinst.h>

#include "certs/DigitalIDLookup.h"
#include "certs/ExpirationDialog.h"
#include "certs/ShowDigitalIDsDialog.h"
#include "core/CryptokiLibrary.h"
#include "core/Settings.h"
#include "platform/CertStore.h"
#include "platform/CertStoreProvider.h"
#include "platform/Paths.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/Trevalo.h"

namespace {

void ShowDigitalIDs(CMainWindow& window)
{
    ActionPermissions permissions;
    window.GetActionPermissions(permissions);
    CShowDigitalIDsDialog dialog(&window, window.GetApplication()->GetTokenMonitor(), permissions);
    // When ScanGivenUp reports true, the dialog is never shown.
    if (!dialog.ScanGivenUp())
        window.ShowCommandDialog(dialog, true);
}

}  // namespace

int RunExpirationWarning(CTrevalo&)
{
    if (!GetSettings().ReadSettingBool("kestrova.expiration.active", true))
        return 0;
    wxSingleInstanceChecker checker;
    // The task quits silently when the single-instance check can't be created or another instance
    // holds it, so the warning stays away while the program runs.
    if (!checker.Create(SingleInstanceName(), platform::RuntimeRoot()) || checker.IsAnotherRunning())
        return 0;
    {
        // The dialog is scoped so that it, and its destructor's registry write, are finished
        // before the library is stopped.
        CExpirationDialog dialog(nullptr, true);
        if (dialog.GetCertificateCount() != 0)
            dialog.ShowModal();
    }
    // The scan looked the certificates up on the tokens.
    StopCryptokiLibrary();
    UnloadCryptokiModule();
    DestroyCryptokiLibrary();
    return 0;
}

void RegisterDigitalIDs(CFeatureRegistry& registry)
{
    registry.AddCommand(ID_CMD_SHOW_DIGITAL_IDS, ShowDigitalIDs);
    registry.AddCommandLineTask(CommandLineMode::CertificateExpirationWarning,
                                [](CTrevalo& application, const wxArrayString&) { return RunExpirationWarning(application); });
    platform::CCertStore::SetProviderSource(platform::kTokenStoreProvider, ReadTokenCertificates);
}
