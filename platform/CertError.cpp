/*
 * Keeps the last store error and its reason per thread, so concurrent callers never see each
 * other's failures.
 */
#include "platform/CertError.h"

namespace platform {

namespace {
thread_local uint32_t t_lastError = 0;
thread_local std::string t_lastReason;
}

uint32_t GetLastCertError()
{
    return t_lastError;
}

const std::string& GetLastCertErrorReason()
{
    return t_lastReason;
}

void SetLastCertError(uint32_t code, std::string reason)
{
    t_lastError = code;
    t_lastReason = std::move(reason);
}

}  // namespace platform
