#include "app/ProgramFeatures.h"

#include "certs/DigitalIDFeatures.h"
#include "shell/FeatureRegistry.h"
#include "tokenops/PinOperationCommands.h"
#include "tokenops/TokenInitialisation.h"
#include "tokenops/TokenInformationFeature.h"
#include "tokenops/TokenOperationDialogs.h"

void RegisterProgramFeatures(CFeatureRegistry& registry)
{
    RegisterTokenOperationDialogs(registry);
    RegisterPinOperations(registry);
    RegisterTokenInformation(registry);
    RegisterTokenInitialisation(registry);
    RegisterDigitalIDs(registry);
}
