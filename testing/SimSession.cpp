/*
 * Runs a test's commands in one long-lived batch process over a Unix socket pair instead of one
 * process each. Run starts the process on first use, writes one command line and reads until the
 * whole answer has come. Stop closes the socket, which ends the process's input, and then waits
 * for it to end. A failed send or receive calls Stop, so m_pid is -1 again and the next Run starts
 * a fresh process.
 */
#include "testing/SimSession.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

SimSession::SimSession(std::string program) : m_program(std::move(program)) {}

SimSession::~SimSession()
{
    Stop();
}

bool SimSession::Start()
{
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of the child. The dup2 copies made below are new
    // descriptors without that flag, so they reach the child as its input and output.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    // The process reads its commands from the socket and answers on it; its errors go where the
    // test's go.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::string batch = "batch";
    char* const arguments[] = {m_program.data(), batch.data(), nullptr};
    const bool started = posix_spawn(&m_pid, m_program.c_str(), &actions, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the child's end must go. Otherwise recv would never see end of file
    // once the process has gone, and Run would wait for good.
    close(ends[1]);
    if (!started) {
        m_pid = -1;
        close(ends[0]);
        return false;
    }
    m_socket = ends[0];
    return true;
}

void SimSession::Stop()
{
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
    // This blocks until the process ends, which it does once its input is closed above.
    if (m_pid > 0)
        waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

int SimSession::Run(const std::string& commandLine, std::string* output)
{
    // A line break would make two commands with two answers, so such a command line is refused.
    if (commandLine.find('\n') != std::string::npos || (m_pid < 0 && !Start()))
        return -1;
    const std::string line = commandLine + "\n";
    for (size_t sent = 0; sent < line.size();) {
        // MSG_NOSIGNAL turns a process that has gone into an error here instead of a SIGPIPE that
        // would end the test program.
        const ssize_t written = send(m_socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            Stop();
            return -1;
        }
        sent += static_cast<size_t>(written);
    }
    // The answer: the command's output, a NUL byte, its exit code and a line end.
    std::string answer;
    size_t end = std::string::npos;
    // Reads until there is a NUL and a line end after it. For example, "ok\n\0" and then "3\n"
    // gives end = 3, output "ok\n" and exit code 3.
    while ((end = answer.find('\0')) == std::string::npos || answer.find('\n', end) == std::string::npos) {
        char buffer[4096];
        const ssize_t received = recv(m_socket, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0) {
            Stop();
            return -1;
        }
        answer.append(buffer, static_cast<size_t>(received));
    }
    if (output)
        *output = answer.substr(0, end);
    return std::atoi(answer.c_str() + end + 1);
}

}  // namespace testing_support
