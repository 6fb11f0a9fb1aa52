#include "platform/CertError.h"

namespace platform {

namespace {
thread_local uint32_t t_lastError = 0;
}

uint32_t GetLastCertError()
{
    return t_lastError;
}

void SetLastCertError(uint32_t code)
{
    t_lastError = code;
}

}  // namespace platform
