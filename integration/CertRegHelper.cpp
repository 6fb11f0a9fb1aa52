/*
 * An openable terminate event marks a running instance, which is signalled to end when the
 * activation setting is empty. Without the event, an activated helper is started.
 */
#include "integration/CertRegHelper.h"

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"
#include "core/Settings.h"

void UpdateCertRegHelper()
{
    const bool activated = !GetSettings().ReadSettingString("kestrova.certreg.activated", "").empty();
    EventHandle terminate = nullptr;
    if (OpenNamedEvent(&terminate, kCertRegTerminateEvent) == OS_OK) {
        if (!activated)
            SignalNamedEvent(terminate);
        CloseNamedEvent(terminate);
    } else if (activated) {
        RunCertificateRegistration();
    }
}
