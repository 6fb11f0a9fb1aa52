#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/FileDescriptor.h"

namespace platform {

// Starts the program at this absolute path with these arguments (argv[1] on) and does not
// wait for it. No shell is involved, the child inherits no descriptor of ours (its standard
// streams are /dev/null), it runs in a session of its own with default signal handling, and
// a background thread reaps it when it ends. False when it could not be started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments);

// Starts the program as SpawnDetached does and waits until it has ended. False when it could
// not be started.
bool SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments);

// A child that talks to us over two pipes: we write its standard input and read its standard
// output; its standard error goes to /dev/null. Our ends are close-on-exec, its ends are
// closed on our side once it runs, so its output ends when it does.
struct PipedChild {
    pid_t pid = -1;
    FileDescriptor input;   // write end of the child's standard input
    FileDescriptor output;  // read end of the child's standard output
};

// Starts the program at this absolute path with no arguments, as SpawnDetached does apart
// from the pipes. SIGPIPE is ignored in this process from then on, so a child that ends
// before it has read our request makes our write fail instead of ending us.
bool SpawnWithPipes(const std::string& program, PipedChild& child);

// Reads from the descriptor until the end of the data or until limit bytes have come, waiting
// at most timeoutMs for each piece. False when the wait ran out or reading failed; text holds
// what came until then.
bool ReadUntilEnd(int descriptor, size_t limit, int timeoutMs, std::string& text);

// Kills the child when asked and reaps it in the background, so the caller never waits for it.
void ReleaseChild(pid_t child, bool kill);

}  // namespace platform
