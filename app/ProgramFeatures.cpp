#include "app/ProgramFeatures.h"

#include "certs/DigitalIDFeatures.h"
#include "integration/InstallerFeatures.h"
#include "shell/FeatureRegistry.h"
#include "tokenops/PinOperationCommands.h"
#include "tokenops/TokenInitialisation.h"
#include "tokenops/TokenOperationDialogs.h"

void RegisterProgramFeatures(CFeatureRegistry& registry)
{
    RegisterTokenOperationDialogs(registry);
    RegisterPinOperations(registry);
    RegisterTokenInitialisation(registry);
    RegisterDigitalIDs(registry);
    RegisterInstallers(registry);
}
