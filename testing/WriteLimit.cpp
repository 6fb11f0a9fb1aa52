#include "testing/WriteLimit.h"

#include <csignal>

namespace testing_support {

WriteLimit::WriteLimit(rlim_t bytes)
{
    // Without this the signal that a write past the limit raises ends the test program.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_before);
    struct rlimit limit = m_before;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

WriteLimit::~WriteLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_before);
    std::signal(SIGXFSZ, m_handler);
}

}  // namespace testing_support
