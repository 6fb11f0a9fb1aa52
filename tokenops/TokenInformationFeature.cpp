/*
 * Registers the token information and token objects commands. Each builds its modal dialog for the
 * main window's selected slot and application, and shows it only when the dialog's first read of
 * the token was not given up.
 */
#include "tokenops/TokenInformationFeature.h"

#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "tokenops/ShowTokenInfoDialog.h"
#include "tokenops/ShowTokenObjectsDialog.h"

void RegisterTokenInformation(CFeatureRegistry& registry)
{
    registry.AddCommand(ID_CMD_SHOW_TOKEN_INFO, [](CMainWindow& window) {
        CShowTokenInfoDialog dialog(&window, window.GetSelectedSlot(), window.GetApplication());
        // A dialog whose read was given up is never shown, and it is destroyed when the lambda
        // returns.
        if (!dialog.ReadGivenUp())
            window.ShowCommandDialog(dialog, true);
    });
    registry.AddCommand(ID_CMD_SHOW_TOKEN_OBJECTS, [](CMainWindow& window) {
        CShowTokenObjectsDialog dialog(&window, window.GetSelectedSlot(), window.GetApplication());
        if (!dialog.ReadGivenUp())
            window.ShowCommandDialog(dialog, true);
    });
}
