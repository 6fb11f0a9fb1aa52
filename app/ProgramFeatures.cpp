#include "app/ProgramFeatures.h"

#include "certs/P12Import/CertificateImportFeatures.h"
#include "shell/FeatureRegistry.h"
#include "tokenops/TokenInitialisation.h"
#include "tokenops/TokenOperationDialogs.h"

void RegisterProgramFeatures(CFeatureRegistry& registry)
{
    RegisterTokenOperationDialogs(registry);
    RegisterTokenInitialisation(registry);
    RegisterCertificateImport(registry);
}
