#include <wx/app.h>

#include "app/ProgramFeatures.h"
#include "shell/FeatureRegistry.h"
#include "shell/Trevalo.h"

// The program: the application object with every feature registered before it starts.
class CTrevaloProgram : public CTrevalo {
public:
    CTrevaloProgram() { HoldCloseSignals(); }

    bool OnInit() override
    {
        RegisterProgramFeatures(CFeatureRegistry::Instance());
        return CTrevalo::OnInit();
    }
};

wxIMPLEMENT_APP(CTrevaloProgram);
