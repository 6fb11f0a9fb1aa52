#pragma once

#include <ctime>
#include <string>

#include "platform/FileDescriptor.h"

namespace platform {

// A new file written through a temporary file beside it and renamed over the target when all
// was written: a failure or an early end leaves no partial file, and readers never see one.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file (mode 0600 until Commit gives the final mode).
    bool Open(const std::string& path);
    bool Write(const void* data, size_t size);
    // Gives the new file this access and modification time instead of the moment of writing.
    bool SetTimes(const timespec& time);
    // Flushes, closes, sets the mode and renames; false (and nothing left behind) on any failure.
    bool Commit(unsigned mode);

private:
    void Discard();

    std::string m_path;
    std::string m_temporary;
    FileDescriptor m_file;
    bool m_failed = false;
};

// Both paths name one existing file (the same device and inode).
bool IsSameFile(const std::string& a, const std::string& b);

// The permission bits of an existing file without set-user-id, set-group-id and sticky bits;
// otherwise when it cannot be read.
unsigned PlainFileMode(const std::string& path, unsigned otherwise = 0600);

// The permission bits that a file created the ordinary way would get: 0666 less the process's
// umask (read without changing it, which other threads could see); 0600 when it is not known.
unsigned NewFileMode();

}  // namespace platform
