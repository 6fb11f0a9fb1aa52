#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace testing_support {

// Another process holding a lock file exclusively, as long as this lives, until Release() or
// until the limit has passed: by default the simulated store's lock (its "sim/.lock" under the
// machine root of this process), so that every call into the module that reads a changed store
// or changes it waits meanwhile; or any other, such as a registry hive's. The limit lets go of a
// program that waits for the lock on the very thread that would release it.
class StoreLockHolder {
public:
    explicit StoreLockHolder(std::chrono::seconds limit);
    StoreLockHolder(std::string lockFile, std::chrono::seconds limit);
    // The simulated store's lock, taken as another program's change of the store takes it: once it
    // holds it, the process writes the store's readers file anew (the same text, through a new file
    // renamed over it), which wakes every slot-event wait, and holds on; the next read of the store
    // waits for it.
    static StoreLockHolder ChangingTheReaders(std::chrono::seconds limit);
    ~StoreLockHolder();
    StoreLockHolder(const StoreLockHolder&) = delete;
    StoreLockHolder& operator=(const StoreLockHolder&) = delete;
    StoreLockHolder(StoreLockHolder&& other) noexcept;

    // Whether the lock is held right now, as a look at it from this process tells.
    bool Held() const;
    // Ends the holding process; whether it still held the lock (the limit had not passed).
    bool Release();

private:
    StoreLockHolder(std::string lockFile, std::string changedFile, std::chrono::seconds limit);

    std::string m_path;
    pid_t m_pid = -1;
};

}  // namespace testing_support
