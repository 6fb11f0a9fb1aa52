#pragma once

#include <chrono>

// The module calls made on threads of their own for a caller that may no longer wait for them
// (a wait cut short, a clean-up after a window has gone), counted from before each thread starts
// until it is done with the program's objects. While one is counted the module is neither
// finalised nor unloaded, and the process never runs its libraries' destructors: each would pull
// the module's state or code from under that thread.
class CModuleCallsInFlight {
public:
    static void Begin();
    // The thread's last touch of anything shared: once the count is down the program may end.
    static void End();
    static bool Any();
    // Blocks until none is counted, looking every few milliseconds; whether none was within the
    // limit. For a caller that has nothing else to do meanwhile.
    static bool AwaitNone(std::chrono::milliseconds limit);
};
