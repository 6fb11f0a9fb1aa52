#pragma once

#include <string>

// The GUI thread's waits, timed from inside the benchmark process without a change to the
// program: the benchmark defines the lock functions of the C library itself (and exports
// them), so every library in the process, the token module loaded at run time included, locks
// through them. A lock taken at once costs one try; only a lock that had to be waited for is
// timed, and only on the thread marked as the GUI thread, while armed.
//   locks:      pthread mutexes and read/write locks (std::mutex, std::shared_mutex, wxMutex,
//               the module's own) and flock() (the simulated store's lock file);
//   conditions: pthread condition waits (std::condition_variable, wxCondition), which is how
//               one thread waits for another's result.
namespace gui_lock_waits {

struct Longest {
    double lockMilliseconds = 0;
    std::string lockKind;  // "mutex", "rwlock", "flock"; empty when no lock was waited for
    std::string lockCaller;  // the function that asked for that lock, as far as it has a name
    double conditionMilliseconds = 0;
};

// Called on the GUI thread: its waits are the ones timed.
void MarkGuiThread();
// Forgets what was timed and starts timing.
void Arm();
// Stops timing: the longest waits since Arm().
Longest Disarm();

}  // namespace gui_lock_waits
