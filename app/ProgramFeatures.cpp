#include "app/ProgramFeatures.h"

#include "shell/FeatureRegistry.h"
#include "tokenops/TokenOperationDialogs.h"
#include "tokenops/UnlockPinCommand.h"

void RegisterProgramFeatures(CFeatureRegistry& registry)
{
    RegisterTokenOperationDialogs(registry);
    RegisterUnlockPinCommand(registry);
}
