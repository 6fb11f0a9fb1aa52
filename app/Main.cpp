#include <wx/app.h>

#include "app/ProgramFeatures.h"
#include "shell/FeatureRegistry.h"
#include "shell/Trevalo.h"

namespace {

// The program's very first code: the system's loader runs it once it has mapped the libraries,
// before any of them runs its own start-up (the toolkit's, the C++ runtime's, the token module's
// loading comes later still). A close signal from here on is held for the window.
void HoldCloseSignalsFirst(int, char**, char**)
{
    HoldCloseSignals();
}

__attribute__((section(".preinit_array"), used)) void (*const kHoldFirst)(int, char**, char**) = HoldCloseSignalsFirst;

}  // namespace

// The program: the application object with every feature registered before it starts.
class CTrevaloProgram : public CTrevalo {
public:
    bool OnInit() override
    {
        RegisterProgramFeatures(CFeatureRegistry::Instance());
        return CTrevalo::OnInit();
    }
};

wxIMPLEMENT_APP(CTrevaloProgram);
