/*
 * Starts Trevalo through the toolkit with a driver function on its own thread. The driver starts
 * only after the base start-up succeeds, and OnExit joins it before the base exit runs.
 */
#include "bench/DrivenProgram.h"

#include <wx/app.h>

#include "app/ProgramFeatures.h"
#include "shell/FeatureRegistry.h"

namespace bench {

bool CDrivenProgram::OnInit()
{
    // Features are registered before the base start-up, which runs with them in place.
    RegisterProgramFeatures(CFeatureRegistry::Instance());
    if (!CTrevalo::OnInit())
        return false;
    m_thread = std::thread(m_drive);
    return true;
}

int CDrivenProgram::OnExit()
{
    if (m_thread.joinable())
        m_thread.join();
    return CTrevalo::OnExit();
}

void RunDrivenProgram(std::function<void()> drive)
{
    wxApp::SetInstance(new CDrivenProgram(std::move(drive)));
    static char name[] = "trevalo";
    char* arguments[] = {name, nullptr};
    int count = 1;
    wxEntry(count, arguments);
}

}  // namespace bench
