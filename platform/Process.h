#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts the program at this absolute path with these arguments (argv[1] on) and does not
// wait for it. No shell is involved, the child inherits no descriptor of ours (its standard
// streams are /dev/null), it runs in a session of its own with default signal handling, and
// a background thread reaps it when it ends. False when it could not be started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform
