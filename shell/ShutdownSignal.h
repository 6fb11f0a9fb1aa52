#pragma once

#include <chrono>

// Raised, for the whole process, once a close that cannot be refused (a terminate signal) has
// begun. A worker's timed pause waits on it: the window waits for the worker before it closes,
// and a pause left to run its course would hold the program's end for that long.
class CShutdownSignal {
public:
    static void Raise();
    // A window that opens starts with no shut-down under way.
    static void Lower();
    static bool Raised();
    // Waits the given time; false when the shut-down began first (at once when it had already).
    static bool WaitOut(std::chrono::milliseconds duration);
};
