/*
 * Helpers the benchmarks share: the running binary's folder, a median, ending the
 * certificate-registration process, running a program with its output dropped, and demo set-up.
 * The demo set-up and reader helpers both run their programs through RunQuietly. SetUpDemo copies
 * the demo folder's environment file into this process's environment, so every program started
 * after it inherits those settings.
 */
#include "bench/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"

extern char** environ;

namespace bench {

std::string ProgramFolder()
{
    char path[4096] = {};
    // readlink does not write a terminating null, so the length it returns sets the string's size.
    // On failure it returns -1, the string is empty, and the folder is empty too.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string program(path, length > 0 ? static_cast<size_t>(length) : 0);
    return program.substr(0, program.find_last_of('/'));
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // With 5 values this picks index 2, the middle one; with 4 it picks index 2, the upper of the
    // two middle values.
    return values[values.size() / 2];
}

bool StopCertificateRegistration()
{
    EventHandle terminate = nullptr;
    if (OpenNamedEvent(&terminate, kCertRegTerminateEvent) == OS_OK) {
        SignalNamedEvent(terminate);
        CloseNamedEvent(terminate);
    }
    // Polls at most 500 times, 10 ms apart, about 5 seconds in all. It polls even when the named
    // event could not be opened.
    for (int i = 0; i < 500 && IsCertificateRegistrationRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !IsCertificateRegistrationRunning();
}

int RunQuietly(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const bool started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Both a failed spawn and a child ended by a signal give -1, just as a program that could not
    // run does.
    if (!started || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SetUpDemo(const std::string& folder)
{
    const std::string bin = ProgramFolder();
    if (RunQuietly({std::string(KESTROVA_SOURCE_DIR) + "/scripts/demo-setup.sh", folder, bin + "/.."}) != 0)
        return false;
    FILE* environment = std::fopen((folder + "/environment").c_str(), "r");
    if (!environment)
        return false;
    char line[8192];
    while (std::fgets(line, sizeof(line), environment)) {
        std::string entry = line;
        // Drops the trailing newline so it does not end up in the value.
        entry.erase(entry.find_last_not_of('\n') + 1);
        const size_t equals = entry.find('=');
        if (equals != std::string::npos)
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    std::fclose(environment);
    return true;
}

bool AddReaders(int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (RunQuietly({ProgramFolder() + "/kestrova-sim", "add-reader", "Bench Reader " + std::to_string(i)}) != 0)
            return false;
    }
    return true;
}

}  // namespace bench
