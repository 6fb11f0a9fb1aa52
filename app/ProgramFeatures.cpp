#include "app/ProgramFeatures.h"

#include "shell/FeatureRegistry.h"

void RegisterProgramFeatures(CFeatureRegistry& registry)
{
    (void)registry;
}
