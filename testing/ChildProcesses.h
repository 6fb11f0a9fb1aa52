#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// What the system tells of processes, by their process ids: tests that start a program (or run
// code that starts one) look at it without relying on anything it says of itself.
namespace testing_support {

// The processes this one started that have not ended, by their program's name as the system
// keeps it (the file's name, at most 15 characters).
std::vector<pid_t> RunningChildrenNamed(const std::string& name);

// What the process holds open: the targets of its descriptors, a file's path or the kind of an
// anonymous one ("anon_inode:inotify" for an inotify instance).
std::vector<std::string> OpenFilesOf(pid_t process);

}  // namespace testing_support
