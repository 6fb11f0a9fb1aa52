#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// Owns one open file descriptor and closes it when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_descriptor; }
    bool IsOpen() const { return m_descriptor >= 0; }
    explicit operator bool() const { return IsOpen(); }
    // Hands the descriptor over to the caller, who closes it from now on.
    int Release();
    // Closes it now; false, errno telling why, when closing reports a failure (such as a
    // write that did not reach the disk).
    bool Close();

private:
    int m_descriptor = -1;
};

// flock() that carries on when a signal interrupts the wait; 0, or -1 with errno set.
int RetryFlock(int descriptor, int operation);

// Opens the lock file, creating it with that mode, and takes the lock (LOCK_EX or LOCK_SH);
// the lock lasts as long as the descriptor, and goes also when the process dies. A shared
// lock makes do with read access. Not open, errno telling why, when either step fails.
FileDescriptor LockFile(const std::string& path, mode_t mode, int operation);

// Writes all of the text, carrying on after short writes and interruptions.
bool WriteAll(int descriptor, const std::string& text);
// Reads up to the end of the file, appending to text.
bool ReadAll(int descriptor, std::string& text);

}  // namespace platform
