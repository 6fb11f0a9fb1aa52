#pragma once

#include <ctime>
#include <string>

#include "platform/FileDescriptor.h"

namespace platform {

// Why a save was refused before anything was written; errno, set as noted, tells the rest.
enum class SaveRefusal {
    None,
    MarkedReadOnly,        // EACCES: the file gives no one the right to write it
    NotWritable,           // EACCES: this process may not write the file
    OwnerOrGroupNotKept,   // EPERM: a new file would change who may use it
    DanglingLink,          // ENOENT: a link at the name leads to nothing
    LinkToNonRegularFile,  // EINVAL: a link at the name leads to a folder, a device or the like
    TooManyLinks,          // ELOOP: links lead to links beyond the bound
};

// The reason in words, for logs and the registry's failure detail; empty for None.
const char* SaveRefusalText(SaveRefusal refusal);

// The file a save of the path replaces: the path itself, or the regular file the links at it
// lead to (a link a person made stays a link, and the file it leads to is saved, in its own
// folder). A refusal, errno telling why, when a save may not replace it: it is marked
// read-only or this process may not write it, or the links lead nowhere a file can be saved.
// Failures to look at the path itself are left to the save, which meets them again.
SaveRefusal FileToReplace(const std::string& path, std::string& target);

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

    // Finds the file to replace (FileToReplace), removes the temporaries that dead writers left
    // beside it, then creates its own (mode 0600 until Commit gives the final mode). False,
    // errno telling why, on failure.
    bool Open(const std::string& path);
    bool Write(const void* data, size_t size);
    // Gives the new file this access and modification time instead of the moment of writing.
    bool SetTimes(const timespec& time);
    // Flushes, gives the file the owner and group of the file it replaces, sets the mode,
    // closes and renames; false (and nothing left behind, errno telling why) on any failure.
    // Where this process may not give that owner or group, the file keeps the ones it was made
    // with only when that changes no one's access: a group the mode treats as everyone else,
    // an owner who was the superuser and whose rights this process had through the group. Else
    // EPERM (OwnerOrGroupNotKept), which leaves the old file as it was rather than take it from
    // its readers or give it to others.
    bool Commit(unsigned mode);
    // As Commit, but never replaces what is at the path: fails with EEXIST instead.
    bool CommitNew(unsigned mode);
    // The file the save replaces (FileToReplace), once opened.
    const std::string& Replaced() const { return m_path; }
    // Why the last Open or Commit failed, where it was a refusal; None otherwise.
    SaveRefusal Refusal() const { return m_refusal; }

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
    SaveRefusal m_refusal = SaveRefusal::None;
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
