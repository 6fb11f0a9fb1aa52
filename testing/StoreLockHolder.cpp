#include "testing/StoreLockHolder.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

StoreLockHolder::StoreLockHolder(std::chrono::seconds limit)
    : m_path(std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/.lock")
{
    int ready[2];
    if (pipe(ready) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        // Only what is safe in the child of a process with threads. Another thread may hold the
        // store's lock at the fork through a descriptor the child inherits: the child's copy would
        // keep that lock for good once the thread has closed its own, and the child would wait
        // for itself. None is kept but the pipe's end; the limit also bounds the wait for the lock.
        close_range(3, static_cast<unsigned>(ready[1] - 1), 0);
        close_range(static_cast<unsigned>(ready[1] + 1), ~0U, 0);
        alarm(static_cast<unsigned>(limit.count()));
        const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const char held = 1;
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], &held, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char held = 0;
    // The child's alarm ends it at the limit, which ends this wait too; the poll is for a child
    // that never came to set it.
    pollfd answer {ready[0], POLLIN, 0};
    const int limitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
    if (m_pid > 0 && (poll(&answer, 1, limitMs) != 1 || read(ready[0], &held, 1) != 1))
        Release();
    close(ready[0]);
}

StoreLockHolder::~StoreLockHolder()
{
    Release();
}

bool StoreLockHolder::Held() const
{
    const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
}

bool StoreLockHolder::Release()
{
    if (m_pid <= 0)
        return false;
    const bool running = waitpid(m_pid, nullptr, WNOHANG) == 0;
    if (running) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    return running;
}

}  // namespace testing_support
