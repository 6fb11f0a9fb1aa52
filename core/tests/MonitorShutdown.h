#pragma once

#include <wx/thread.h>

#include "core/CryptokiLibrary.h"
#include "core/TokenMonitor.h"

// Loads the module as the application's start-up does: a test repeated in one process loads it
// again after the shut-down of the run before.
inline void StartCryptokiLibrary()
{
    ReleaseCryptokiLibrary();
    CCryptokiLibrary::Instance();
}

// Ends a monitor that was started as the application ends it at shut-down: finalising the module
// ends its slot-event wait, and it signals its end on the condition, whose mutex the caller holds.
inline void StopStartedMonitor(CTokenMonitor& monitor, wxCondition& applicationCondition)
{
    StopCryptokiLibrary();
    monitor.RequestStop();
    while (!monitor.HasEnded())
        applicationCondition.Wait();
    monitor.Wait();
}
