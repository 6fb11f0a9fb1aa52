/*
 * Gives a benchmark a file holding its input and a way to run its own executable again, through
 * /proc/self/exe, with extra arguments, reading back what the child writes to its standard output
 * through a pipe. A file that cannot be written, or a pipe or process that cannot be made, ends
 * the calling process with status 1.
 */
#include "bench/FreshProcess.h"

#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

std::string WriteBenchFile(const std::string& text)
{
    char file[] = "/tmp/kestrova-bench-XXXXXX";
    const int fd = mkstemp(file);
    // The file is unlinked by the caller, not here.
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || close(fd) != 0) {
        std::perror("bench file");
        std::exit(1);
    }
    return file;
}

std::string RunFresh(const std::vector<std::string>& args)
{
    const char self[] = "/proc/self/exe";
    std::vector<char*> argv = {const_cast<char*>(self)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    if (posix_spawn(&child, self, &actions, nullptr, argv.data(), environ) != 0)
        std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed so that read sees end of file once the child exits;
    // otherwise a child that prints nothing would leave read blocked.
    close(pipeEnds[1]);
    char answer[256] = {};
    // One read of at most 255 bytes, leaving the buffer's last byte zero; a child that exits
    // without printing gives an empty answer.
    const ssize_t got = read(pipeEnds[0], answer, sizeof(answer) - 1);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got > 0 ? std::string(answer, static_cast<size_t>(got)) : std::string();
}

}  // namespace bench
