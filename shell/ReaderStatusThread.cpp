/*
 * Runs a joinable thread that waits both on a named event set by another program and on its own
 * unnamed stop event. Each time the named event fires, the thread resets it and posts
 * ID_EVT_READER_NOTIFICATION to the owner. Stop() signals the stop event, which ends the wait.
 */
#include "shell/ReaderStatusThread.h"

#include "core/CertificateRegistration.h"
#include "core/ThreadEvent.h"

CReaderStatusThread::CReaderStatusThread(wxEvtHandler* owner) : wxThread(wxTHREAD_JOINABLE), m_owner(owner)
{
    CreateUnnamedEvent(&m_stop);
}

CReaderStatusThread::~CReaderStatusThread()
{
    CloseNamedEvent(m_stop);
}

void CReaderStatusThread::Stop()
{
    SignalNamedEvent(m_stop);
}

wxThread::ExitCode CReaderStatusThread::Entry()
{
    EventHandle notification = nullptr;
    if (CreateNamedEvent(&notification, kCertRegReaderNotificationEvent) != OS_OK || !m_stop)
        return nullptr;
    const EventHandle events[] = {notification, m_stop};
    size_t index = 0;
    // The loop ends on a destroy request, a failed wait, or a wake by the stop event (index 1).
    while (!TestDestroy() && WaitForAnyEvent(events, 2, &index) == OS_OK && index == 0) {
        // The event stays set until someone resets it: one signal is one notification.
        ResetNamedEvent(notification);
        if (m_owner)
            CThreadEvent::Post(m_owner, ID_EVT_READER_NOTIFICATION);
    }
    CloseNamedEvent(notification);
    return nullptr;
}
