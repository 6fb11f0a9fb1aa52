#pragma once

#include <ctime>
#include <string>

#include "platform/FileDescriptor.h"

namespace platform {

// A new file written through a temporary file beside it and renamed over the target when all
// was written: a failure or an early end leaves no partial file, and readers never see one.
// The writer holds a lock on its temporary file until the rename, so that the temporaries of
// writers that died (killed, or stopped by a file-size limit) are told from those of writers
// still at work, and the next writer of the same target removes them: a temporary of a hive or
// a key container is a whole copy of private data.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Removes the temporaries that dead writers left beside the path, then creates its own
    // (mode 0600 until Commit gives the final mode). False, errno telling why, on failure.
    bool Open(const std::string& path);
    bool Write(const void* data, size_t size);
    // Gives the new file this access and modification time instead of the moment of writing.
    bool SetTimes(const timespec& time);
    // Flushes, gives the file the owner and group of the file it replaces, sets the mode,
    // closes and renames; false (and nothing left behind, errno telling why) on any failure:
    // EPERM when this process may not keep that owner or group, which leaves the old file as
    // it was rather than take it from its readers.
    bool Commit(unsigned mode);
    // As Commit, but never replaces what is at the path: fails with EEXIST instead.
    bool CommitNew(unsigned mode);

private:
    bool CreateTemporary();
    bool Finish(unsigned mode, unsigned renameFlags);
    void Discard();

    std::string m_path;
    std::string m_temporary;
    FileDescriptor m_file;
    // A second opening of the temporary that carries the lock: the written one is closed
    // before the rename, so that a failure to close is seen in time.
    FileDescriptor m_lock;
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
