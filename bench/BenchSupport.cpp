#include "bench/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"

namespace bench {

std::string ProgramFolder()
{
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string program(path, length > 0 ? static_cast<size_t>(length) : 0);
    return program.substr(0, program.find_last_of('/'));
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool StopCertificateRegistration()
{
    EventHandle terminate = nullptr;
    if (OpenNamedEvent(&terminate, kCertRegTerminateEvent) == OS_OK) {
        SignalNamedEvent(terminate);
        CloseNamedEvent(terminate);
    }
    for (int i = 0; i < 500 && IsCertificateRegistrationRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !IsCertificateRegistrationRunning();
}

}  // namespace bench
