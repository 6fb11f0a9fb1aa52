#pragma once

#include <string>

#include "platform/FileDescriptor.h"

namespace platform {

// Why a save was refused before anything was written; errno, set as noted, tells the rest.
enum class SaveRefusal {
    None,
    MarkedReadOnly,        // EACCES: the file gives no one the right to write it
    NotWritable,           // EACCES: this process may not write the file
    FolderMarkedReadOnly,  // EACCES: the folder gives no one the right to add or replace a file in it
    FolderNotWritable,     // EACCES: this process may not add or replace a file in the folder
    OwnerOrGroupNotKept,   // EPERM: a new file would change who may use it
    AttributesNotKept,     // EPERM: a new file could not carry the file's access list or other attributes
    HardLinked,            // EMLINK: the file has other names, which a new file would part from it
    DanglingLink,          // ENOENT: a link at the name leads to nothing
    LinkToNonRegularFile,  // EINVAL: a link at the name leads to a folder, a device or the like
    TooManyLinks,          // ELOOP: links lead to links beyond the bound
    LinkOfAnotherUser,     // EACCES: a link whose maker could lend this process's rights to a file he may not write
};

// The reason in words, for logs and the registry's failure detail; empty for None.
const char* SaveRefusalText(SaveRefusal refusal);

// The file a save replaces, found once: the folder that holds it, kept open, and its name
// there. The links on the way, in the folders as at the end, are followed only where that
// lends no one a write he does not have (MayFollowLink); a link a person made stays a link,
// and the file it leads to is saved, in its own folder. Everything after works in the folder
// held, so that a link or folder put in place of one of the path's parts afterwards is never
// written through.
class SaveTarget {
public:
    SaveTarget() = default;
    SaveTarget(SaveTarget&&) noexcept = default;
    SaveTarget& operator=(SaveTarget&&) noexcept = default;

    // False, errno telling why, when a save may not replace the file (Refusal() says why: it
    // or its folder is marked read-only or not writable by this process, it has other names,
    // or the links lead nowhere a file can be saved, or through a link of another user), or
    // when the path cannot be looked at (refusal None): a folder on the way that is missing,
    // not a folder or not searchable. A missing file is a new one; a folder or the like at
    // the path itself is the save's to meet.
    bool Resolve(const std::string& path);

    // The folder, opened for use with the *at() calls only (O_PATH), and the file's name there.
    int Folder() const { return m_folder.Get(); }
    const std::string& Name() const { return m_name; }
    SaveRefusal Refusal() const { return m_refusal; }
    // The file's path as the system names its folder now, for reports.
    std::string Path() const;
    // The permission bits of the file found; otherwise where there is none yet.
    unsigned Mode(unsigned otherwise) const;

private:
    bool Refuse(SaveRefusal refusal, int error);
    // Whether a new file may be put in the folder; false with the refusal where it may not.
    bool JudgeFolder(int folder);
    // Whether the regular file found may be replaced; false with the refusal where it may not.
    bool JudgeFile(int folder, const std::string& name, const struct stat& status);

    FileDescriptor m_folder;
    std::string m_name;
    SaveRefusal m_refusal = SaveRefusal::None;
};

}  // namespace platform
