#pragma once

#include <ctime>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/SaveTarget.h"

namespace platform {

// The mode an ordinary create asks for (as a shell's > does), and the one of a private value.
constexpr unsigned kOrdinaryFileMode = 0666;
constexpr unsigned kPrivateFileMode = 0600;

// Whose a private value is (a mode that gives only the file's owner a right).
enum class PrivateTo {
    // The user who saves it: it never goes to a file of another user, who could read it.
    Saver,
    // The file's owner, whoever writes it: his own settings, which the administrator may write.
    Owner,
};

// A new file written through a temporary file beside it and renamed over the target when all
// was written: a failure or an early end leaves no partial file, and readers never see one.
// The file replaced is found once (SaveTarget) and the work is done in its folder.
//
// Who may use the file is kept or made as an ordinary create would: a new file gets what
// open() with the mode asked for gives (the folder's default access list where it has one,
// else the umask takes from the mode; a setgid folder gives its group). A file replaced keeps
// its owner, group, mode, access list and other extended attributes, or the save is refused;
// a private mode narrows its mode to the owner's bits (which sets a list's mask to nothing),
// never widens it.
//
// A temporary is named after the target, ".tmp-" and the number of its own inode, and its
// writer holds a lock on it until the rename. So a temporary is told by more than its name:
// the next writer of the same target removes only those that name their own inode and that
// no writer holds (left by writers that were killed, or stopped by a file-size limit), since
// a temporary of a hive or a key container is a whole copy of private data; a person's file
// named like one stays.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Finds the file to replace (SaveTarget), removes the temporaries that dead writers left
    // beside it, then creates its own: made with the mode for a new file, its owner's alone
    // where it replaces one. False, errno telling why, on failure; Refusal() says why where
    // the file may not be replaced (a private value for a file of another user among them).
    bool Open(const std::string& path, unsigned mode, PrivateTo privateTo = PrivateTo::Saver);
    // As Open, for a file found before (the registry locks and reads it first).
    bool Open(SaveTarget target, unsigned mode, PrivateTo privateTo = PrivateTo::Saver);
    bool Write(const void* data, size_t size);
    // Gives the new file this access and modification time instead of the moment of writing.
    bool SetTimes(const timespec& time);
    // Flushes, gives the file the owner, group, extended attributes (the access list among
    // them) and mode of the file it replaces, closes and renames; false (and nothing left
    // behind, errno telling why) on any failure. The file replaced is judged again as Open
    // judged it. Where this process may not give that owner or group, the file keeps the
    // ones it was made with only when that changes no one's access (ChangesNoOnesAccess): a
    // group the mode treats as everyone else, an owner who was the superuser and whose rights
    // this process had through the group. Else EPERM (OwnerOrGroupNotKept), which leaves the
    // old file as it was rather than take it from its readers or give it to others. A file
    // that has other names (hard links) is refused (HardLinked): a new file would part them,
    // and writing in place would let readers and a kill meet half a file. Where the file Open
    // found has gone meanwhile, the new one keeps what it was made with (its owner's alone).
    bool Commit();
    // As Commit, but never replaces what is at the path: fails with EEXIST instead.
    bool CommitNew();
    // Why the last Open or Commit failed, where it was a refusal; None otherwise.
    SaveRefusal Refusal() const { return m_refusal; }

private:
    bool CreateTemporary(unsigned mode);
    bool Finish(unsigned renameFlags);
    // Whether the file of this status may hold the value saved; false with the refusal where
    // it may not.
    bool MayReceive(const struct stat& status);
    // Gives the new file what the file it replaces has beside its text; true where nothing
    // is replaced.
    bool KeepAttributes();
    void Discard();

    SaveTarget m_target;
    unsigned m_mode = kPrivateFileMode;
    PrivateTo m_privateTo = PrivateTo::Saver;
    std::string m_temporary;
    FileDescriptor m_file;
    // The lock on the temporary, on a second descriptor of it: the written one is closed
    // before the rename, so that a failure to close is seen in time.
    FileDescriptor m_lock;
    bool m_failed = false;
    SaveRefusal m_refusal = SaveRefusal::None;
};

// Removes the name in the folder where it is a temporary that an AtomicFile made (the name of
// a file, ".tmp-" and the number of its own inode) and that no writer holds any more; true
// when it did. Any other file, a person's copy named like one among them, stays.
bool RemoveAbandonedTemporary(int folder, const std::string& name);

// Both paths name one existing file (the same device and inode).
bool IsSameFile(const std::string& a, const std::string& b);

// The permission bits of an existing file without set-user-id, set-group-id and sticky bits;
// otherwise when it cannot be read.
unsigned PlainFileMode(const std::string& path, unsigned otherwise = 0600);

}  // namespace platform
