// sarnevik: stands in for the certificate-registration program. While it runs, its two
// named events exist, which is how Trevalo tells that it runs; it ends when its terminate
// event is signalled, or when its machine root has gone. Meanwhile it registers the
// certificates of the tokens present and of each token inserted or changed in the user's "MY"
// store (sim/certreg/TokenRegistrar.h). It runs in the background with its standard error going
// nowhere: what it has to say goes to the system log (and to standard error as well, for a run
// from a terminal). With --notify it signals the reader notification event of the running
// instance once, as the real program does when the card readers change; with --terminate it
// ends the running instance. $KESTROVA_SARNEVIK_START_DELAY_MS makes it wait that long before
// it makes its events, as the program does on a slow machine.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <syslog.h>
#include <system_error>
#include <thread>

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"
#include "platform/Paths.h"
#include "sim/certreg/MachineRootWatch.h"
#include "sim/certreg/TokenRegistrar.h"

namespace {

// Signals one of the running instance's events once.
int SignalRunning(const char* eventName)
{
    EventHandle event = nullptr;
    if (OpenNamedEvent(&event, eventName) != OS_OK) {
        std::fprintf(stderr, "sarnevik: no running instance to signal\n");
        return 1;
    }
    const uint32_t status = SignalNamedEvent(event);
    CloseNamedEvent(event);
    return status == OS_OK ? 0 : 1;
}

// The end its machine root's going brings: it may come while the start is delayed, before the
// terminate event that ends the wait exists.
class RootEnd {
public:
    void Gone()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_gone = true;
            if (m_terminate)
                SignalNamedEvent(m_terminate);
        }
        m_changed.notify_all();
    }

    // Waits out the start's delay; false when the root went meanwhile.
    bool DelayStart()
    {
        const char* delay = std::getenv("KESTROVA_SARNEVIK_START_DELAY_MS");
        const auto wait = std::chrono::milliseconds(delay ? std::strtoul(delay, nullptr, 10) : 0);
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_changed.wait_for(lock, wait, [this] { return m_gone; });
    }

    void EndWith(EventHandle terminate)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_terminate = terminate;
        if (m_gone)
            SignalNamedEvent(terminate);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_gone = false;
    EventHandle m_terminate = nullptr;
};

int Run()
{
    // A machine root removed under it leaves it nothing to register in. The watch starts before
    // the delay and before the events exist: a program whose root went while it was starting
    // makes no events in the next one's place, and whoever sees the events may remove the root
    // at once.
    RootEnd end;
    CMachineRootWatch rootWatch;
    rootWatch.Start(platform::MachineRoot(), [&end] { end.Gone(); });
    if (!end.DelayStart())
        return 0;
    EventHandle terminate = nullptr;
    EventHandle notification = nullptr;
    if (CreateNamedEvent(&terminate, kCertRegTerminateEvent) != OS_OK ||
        CreateNamedEvent(&notification, kCertRegReaderNotificationEvent) != OS_OK) {
        syslog(LOG_ERR, "The named events cannot be created: the program ends.");
        CloseNamedEvent(terminate);
        return 1;
    }
    end.EndWith(terminate);
    // Without the token module, or without a thread for it, the program still holds its
    // events: the registration is its extra.
    CTokenRegistrar registrar;
    std::thread registering;
    if (registrar.Start()) {
        try {
            registering = std::thread([&registrar] { registrar.Run(); });
        } catch (const std::system_error&) {
        }
    }
    size_t index = 0;
    const uint32_t status = WaitForAnyEvent(&terminate, 1, &index);
    rootWatch.Stop();
    registrar.Stop();
    if (registering.joinable())
        registering.join();
    CloseNamedEvent(notification);
    CloseNamedEvent(terminate);
    return status == OS_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--notify") == 0)
        return SignalRunning(kCertRegReaderNotificationEvent);
    if (argc == 2 && std::strcmp(argv[1], "--terminate") == 0)
        return SignalRunning(kCertRegTerminateEvent);
    if (argc != 1) {
        std::fprintf(stderr, "usage: sarnevik [--notify | --terminate]\n");
        return 2;
    }
    openlog("sarnevik", LOG_PID | LOG_PERROR, LOG_USER);
    return Run();
}
