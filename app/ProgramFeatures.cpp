#include "app/ProgramFeatures.h"

#include "integration/ReaderAndTaskCommands.h"
#include "shell/FeatureRegistry.h"
#include "tokenops/TokenInitialisation.h"
#include "tokenops/TokenOperationDialogs.h"

void RegisterProgramFeatures(CFeatureRegistry& registry)
{
    RegisterTokenOperationDialogs(registry);
    RegisterTokenInitialisation(registry);
    RegisterReaderAndTaskCommands(registry);
}
