#include "integration/CertRegHelper.h"

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"
#include "core/RegistryKey.h"
#include "core/Settings.h"

size_t CountEnabledTasks(const wxArrayString& taskKeyPaths)
{
    size_t count = 0;
    for (const wxString& path : taskKeyPaths) {
        const Regwrapper::CRegistryKeyHandle task = Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, path, KEY_READ);
        uint32_t enabled = 1;
        if (task && (!task->ReadDword("Enabled", enabled) || enabled != 0))
            ++count;
    }
    return count;
}

void UpdateCertRegHelper(size_t enabledTasks)
{
    const bool activated = !GetSettings().ReadSettingString("kestrova.certreg.activated", "").empty();
    EventHandle terminate = nullptr;
    if (OpenNamedEvent(&terminate, kCertRegTerminateEvent) == OS_OK) {
        if (!activated || enabledTasks == 0)
            SignalNamedEvent(terminate);
        CloseNamedEvent(terminate);
    } else if (activated && enabledTasks > 0) {
        RunCertificateRegistration();
    }
}
