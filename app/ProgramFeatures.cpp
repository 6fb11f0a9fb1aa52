#include "app/ProgramFeatures.h"

#include "shell/FeatureRegistry.h"
#include "tokenops/TokenInitialisation.h"
#include "tokenops/TokenInformationFeature.h"
#include "tokenops/TokenOperationDialogs.h"

void RegisterProgramFeatures(CFeatureRegistry& registry)
{
    RegisterTokenOperationDialogs(registry);
    RegisterTokenInformation(registry);
    RegisterTokenInitialisation(registry);
}
