// sarnevik: stands in for the certificate-registration program. While it runs, its two
// named events exist, which is how Trevalo tells that it runs; it ends when its terminate
// event is signalled, or when its machine root is being removed. Meanwhile it registers the certificates of the tokens present and of
// each token inserted or changed in the user's "MY" store (sim/certreg/TokenRegistrar.h).
// With --notify it signals the reader notification event of the running instance once, as
// the real program does when the card readers change; with --terminate it ends the running
// instance. $KESTROVA_SARNEVIK_START_DELAY_MS makes
// it wait that long before it makes its events, as the program does on a slow machine.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void DelayStart()
{
    const char* delay = std::getenv("KESTROVA_SARNEVIK_START_DELAY_MS");
    if (delay)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(delay, nullptr, 10)));
}

int Run()
{
    DelayStart();
    // A machine root removed under it leaves it nothing to register in; running on, its token
    // module would re-create files there and keep the removal from ending. The watch starts
    // before the events exist: whoever sees them may remove the root at once.
    std::atomic<bool> rootGone{false};
    std::atomic<EventHandle> wake{nullptr};
    CMachineRootWatch rootWatch;
    rootWatch.Start(platform::MachineRoot(), [&rootGone, &wake] {
        rootGone = true;
        if (EventHandle terminate = wake.load())
            SignalNamedEvent(terminate);
    });
    EventHandle terminate = nullptr;
    EventHandle notification = nullptr;
    if (CreateNamedEvent(&terminate, kCertRegTerminateEvent) != OS_OK ||
        CreateNamedEvent(&notification, kCertRegReaderNotificationEvent) != OS_OK) {
        std::fprintf(stderr, "sarnevik: cannot create the named events\n");
        CloseNamedEvent(terminate);
        return 1;
    }
    wake = terminate;
    if (rootGone)
        SignalNamedEvent(terminate);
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
    return Run();
}
