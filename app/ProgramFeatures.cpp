/*
 * Fills the feature registry by calling each linked feature library's registration function in
 * turn on the one registry passed in. The program's OnInit calls it before the base application
 * starts, and the demo tests' SetUp calls it before any road starts the program.
 */
#include "app/ProgramFeatures.h"

#include "certs/DigitalIDFeatures.h"
#include "certs/P12Import/CertificateImportFeatures.h"
#include "integration/InstallerFeatures.h"
#include "integration/ReaderAndTaskCommands.h"
#include "integration/ShowVersionsDialog.h"
#include "integration/UnknownJavaCardCommand.h"
#include "shell/AboutDialog.h"
#include "shell/FeatureRegistry.h"
#include "shell/StoreProviderCleanup.h"
#include "tokenops/PinOperationCommands.h"
#include "tokenops/TokenInitialisation.h"
#include "tokenops/TokenInformationFeature.h"
#include "tokenops/TokenOperationDialogs.h"
#include "tokenops/UnlockPinCommand.h"

// Each call adds its library's commands, modes or dialogs to the same registry; nothing here
// clears it first.
void RegisterProgramFeatures(CFeatureRegistry& registry)
{
    RegisterTokenOperationDialogs(registry);
    RegisterAboutBox(registry);
    RegisterVersionsReport(registry);
    RegisterStoreProviderCleanup(registry);
    RegisterPinOperations(registry);
    RegisterTokenInformation(registry);
    RegisterTokenInitialisation(registry);
    RegisterDigitalIDs(registry);
    RegisterCertificateImport(registry);
    RegisterInstallers(registry);
    RegisterReaderAndTaskCommands(registry);
    RegisterUnlockPinCommand(registry);
    RegisterUnknownJavaCardCommand(registry);
}
