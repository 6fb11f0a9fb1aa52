#include "testing/StoreLockHolder.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace testing_support {

namespace {

std::string SimFolder()
{
    return std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim";
}

// Writes the file anew through a new one renamed over it, with only what is safe in the child of a
// process with threads; whether it was.
bool WriteAnew(const char* file, const char* temporary)
{
    const int from = open(file, O_RDONLY | O_CLOEXEC);
    const int to = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool copied = from >= 0 && to >= 0;
    char block[4096];
    ssize_t got = 0;
    while (copied && (got = read(from, block, sizeof block)) > 0)
        copied = write(to, block, static_cast<size_t>(got)) == got;
    copied = copied && got == 0;
    if (from >= 0)
        close(from);
    if (to >= 0)
        copied = close(to) == 0 && copied;
    return copied && rename(temporary, file) == 0;
}

}  // namespace

StoreLockHolder::StoreLockHolder(std::chrono::seconds limit) : StoreLockHolder(SimFolder() + "/.lock", limit) {}

StoreLockHolder StoreLockHolder::ChangingTheReaders(std::chrono::seconds limit)
{
    return StoreLockHolder(SimFolder() + "/.lock", SimFolder() + "/readers", limit);
}

StoreLockHolder::StoreLockHolder(std::string lockFile, std::chrono::seconds limit)
    : StoreLockHolder(std::move(lockFile), std::string(), limit)
{
}

StoreLockHolder::StoreLockHolder(StoreLockHolder&& other) noexcept
    : m_path(std::move(other.m_path)), m_pid(std::exchange(other.m_pid, -1))
{
}

StoreLockHolder::StoreLockHolder(std::string lockFile, std::string changedFile, std::chrono::seconds limit)
    : m_path(std::move(lockFile))
{
    // Made before the fork: the child may not allocate.
    const std::string temporary = changedFile + ".held-change";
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
        if (fd < 0 || flock(fd, LOCK_EX) != 0 ||
            (!changedFile.empty() && !WriteAnew(changedFile.c_str(), temporary.c_str())) ||
            write(ready[1], &held, 1) != 1)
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
