#pragma once

#include <chrono>

// The threads that make module calls for a caller that may no longer wait for them (a wait cut
// short, a clean-up after a window has gone), counted from before each thread starts until it is
// done with the program's objects. The door into the module (core/ModuleDoor.h) knows whether
// their calls are inside it; this knows whether the threads are done with the rest: while one is
// counted, the process never runs its libraries' destructors, which would pull the program's
// objects from under that thread.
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
