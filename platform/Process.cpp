/*
 * Starts programs named by absolute path through posix_spawn in a fixed setup. Standard input and
 * output are wired to given descriptors or /dev/null, every descriptor from 3 up is closed, and
 * the child runs in a new session with an empty signal mask and default handlers. A child is
 * either waited for, reaped by a detached thread, or connected through two pipes whose other ends
 * the caller keeps. ReadUntilEnd and ReleaseChild complete the piped case: the caller reads output
 * with a timeout on each wait, then kills the child if asked and reaps it without blocking.
 */
#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&m_attributes);
        posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard input and output come from the descriptors given, or from /dev/null for -1;
    // standard error always goes to /dev/null.
    bool Prepare(int input, int output)
    {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // File actions run in order, so the dup2 onto 0 and 1 copies any source descriptor above 2
        // before closefrom closes it. Resetting every signal to its default undoes the SIGPIPE
        // ignore that exec would otherwise pass on to the child.
        return Stream(input, 0, O_RDONLY) && Stream(output, 1, O_WRONLY)
            && posix_spawn_file_actions_addopen(&m_actions, 2, "/dev/null", O_WRONLY, 0) == 0
            && posix_spawn_file_actions_addclosefrom_np(&m_actions, 3) == 0
            && posix_spawnattr_setsigmask(&m_attributes, &none) == 0
            && posix_spawnattr_setsigdefault(&m_attributes, &all) == 0
            && posix_spawnattr_setflags(&m_attributes,
                   POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }

    // The child's process id, or -1.
    pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments)
    {
        // posix_spawn does no PATH search, so a relative name would resolve against the current
        // folder; such names are refused.
        if (program.empty() || program.front() != '/')
            return -1;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t child = -1;
        // The child inherits this process's environment unchanged.
        if (posix_spawn(&child, program.c_str(), &m_actions, &m_attributes, argv.data(), environ) != 0)
            return -1;
        return child;
    }

private:
    bool Stream(int descriptor, int target, int flags)
    {
        if (descriptor < 0)
            return posix_spawn_file_actions_addopen(&m_actions, target, "/dev/null", flags, 0) == 0;
        return posix_spawn_file_actions_adddup2(&m_actions, descriptor, target) == 0;
    }

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

void Reap(pid_t child)
{
    // Retries only on interruption; any other error ends the loop.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ReapInBackground(pid_t child)
{
    try {
        std::thread(Reap, child).detach();
    } catch (const std::system_error&) {
        // The program runs all the same; without a thread to spare it stays unreaped until we
        // end, which is better than blocking the caller for the child's whole life.
    }
}

bool MakePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int ends[2];
    // Close-on-exec keeps both ends out of other children spawned at the same time. The copies
    // that dup2 makes at 0 and 1 do not carry the flag.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    readEnd = FileDescriptor(ends[0]);
    writeEnd = FileDescriptor(ends[1]);
    return true;
}

void IgnoreBrokenPipes()
{
    static std::once_flag once;
    // Without this, writing to the pipe after the child has exited would end this whole process;
    // with it, the write fails with EPIPE.
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// A child with no descriptors handed over; -1 when it could not be started.
pid_t SpawnPlain(const std::string& program, const std::vector<std::string>& arguments)
{
    SpawnSetup setup;
    return setup.Prepare(-1, -1) ? setup.Spawn(program, arguments) : -1;
}

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    const pid_t child = SpawnPlain(program, arguments);
    if (child < 0)
        return false;
    ReapInBackground(child);
    return true;
}

bool SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments)
{
    const pid_t child = SpawnPlain(program, arguments);
    if (child < 0)
        return false;
    Reap(child);
    return true;
}

bool SpawnWithPipes(const std::string& program, PipedChild& child)
{
    IgnoreBrokenPipes();
    FileDescriptor childInput;
    FileDescriptor childOutput;
    // The child reads from childInput while the caller writes to child.input; the child writes to
    // childOutput while the caller reads child.output.
    if (!MakePipe(childInput, child.input) || !MakePipe(child.output, childOutput))
        return false;
    SpawnSetup setup;
    if (!setup.Prepare(childInput.Get(), childOutput.Get()))
        return false;
    child.pid = setup.Spawn(program, {});
    // childInput and childOutput close here: from now on only the child holds them.
    return child.pid >= 0;
}

bool ReadUntilEnd(int descriptor, size_t limit, int timeoutMs, std::string& text)
{
    char buffer[512];
    while (text.size() < limit) {
        pollfd wait = {descriptor, POLLIN, 0};
        // The timeout applies to each wait, not to the whole read.
        const int ready = poll(&wait, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // Reads never go past what remains below limit, so the text stops at exactly limit bytes
        // and the loop returns true.
        const size_t wanted = std::min(sizeof buffer, limit - text.size());
        const ssize_t got = read(descriptor, buffer, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        // End of file: every write end is closed, normally because the child exited.
        if (got == 0)
            return true;
        text.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

void ReleaseChild(pid_t child, bool kill)
{
    // Zero and negative ids are skipped, since kill on them would signal a process group or every
    // process.
    if (child <= 0)
        return;
    if (kill)
        ::kill(child, SIGKILL);
    // A killed child still has to be reaped; this happens in the background so that the caller
    // does not wait.
    ReapInBackground(child);
}

}  // namespace platform
