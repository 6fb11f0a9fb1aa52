#pragma once

#include <string>
#include <sys/stat.h>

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
    PlacedInSharedFolder,  // EACCES: a file or link of another user in a sticky folder others may write in
    KeptInSharedFolder,    // EPERM: a file of another user in a sticky folder, which only he or its owner may replace
    PrivateForAnotherUser, // EACCES: a private value would go to a file of another user, who could read it
};

// The reason in words, for logs and the registry's failure detail; empty for None.
const char* SaveRefusalText(SaveRefusal refusal);

// The file a save replaces, found once: the folder that holds it, kept open, and its name
// there. The links on the way, in the folders as at the end, are followed only where that
// lends no one a write he does not have (MayFollowLink), and in a sticky folder everyone may
// write in only where their maker is this process's user or the folder's owner
// (MayFollowLinkInFolder); a link a person made stays a link, and the file it leads to is
// saved, in its own folder. Everything after works in the folder held, so that a link or
// folder put in place of one of the path's parts afterwards is never written through.
//
// Every other file operation finds its file or folder the same way (Find, FindFolder,
// MakeFolders): reading, removing, locking, making folders and what a library opens in a folder
// follow links by the one rule.
class SaveTarget {
public:
    SaveTarget() = default;
    SaveTarget(SaveTarget&&) noexcept = default;
    SaveTarget& operator=(SaveTarget&&) noexcept = default;

    // False, errno telling why, when a save may not replace the file (Refusal() says why: it
    // or its folder is marked read-only or not writable by this process, it has other names,
    // another user placed it in a shared folder, or the links lead nowhere a file can be
    // saved, or through a link of another user), or when the path cannot be looked at
    // (refusal None): a folder on the way that is missing, not a folder or not searchable. A
    // missing file is a new one; a folder or the like at the path itself is the save's to meet.
    bool Resolve(const std::string& path);
    // As Resolve, a relative path taken from a folder held open.
    bool Resolve(int from, const std::string& path);
    // The file at the path, for work that reads, locks or removes it rather than saves it: the
    // links on the way are judged as for a save, but neither the file nor its folder need be
    // writable, and the file need not exist (its folder must).
    bool Find(int from, const std::string& path);
    // The folder at the path, for work in it, such as a library's that opens files there by
    // their names (handed DescriptorPath(Folder()), which leads to no other folder): found as
    // Find finds a file, and held as Folder(), with the name ".". False with ENOTDIR where
    // something other than a folder stands on the way or at the path.
    bool FindFolder(int from, const std::string& path);

    // The folder, opened for use with the *at() calls only (O_PATH), and the file's name there.
    int Folder() const { return m_folder.Get(); }
    const std::string& Name() const { return m_name; }
    SaveRefusal Refusal() const { return m_refusal; }
    // Whether a Find or FindFolder stopped at a link that the rule lets no one follow here: its
    // maker could lend this process's rights (MayFollowLink), or placed it in a shared folder
    // (MayFollowLinkInFolder).
    bool LinkRefused() const;
    // The file's path as the system names its folder now, for reports.
    std::string Path() const;
    // Whether the regular file that stands at the name now, of this status, may be replaced;
    // false with the refusal where it may not. A save asks again just before the rename.
    bool JudgeFile(const struct stat& status);

    // The folder at the path, opened for the *at() calls only (O_PATH) and found as a save finds
    // its file, the folders missing on the way made with this mode (as mkdir makes them: the
    // umask, or the default access list of the folder made in, takes from it); not open, errno
    // and refusal telling why, where it cannot be.
    static FileDescriptor MakeFolders(const std::string& path, mode_t mode, SaveRefusal& refusal);

private:
    enum class Purpose { Save, Find, Folder };

    bool Refuse(SaveRefusal refusal, int error);
    // Follows the path from the folder to its last part; with a mode (not 0), folders missing
    // on the way are made.
    bool Walk(int from, const std::string& path, Purpose purpose, mode_t makeMode);
    // Whether a new file may be put in the folder; false with the refusal where it may not.
    bool JudgeFolder(int folder);
    // A link found in the folder: false with the refusal where no link of its maker may be
    // followed there.
    bool JudgeLinkPlace(int folder, const struct stat& link);

    FileDescriptor m_folder;
    std::string m_name;
    SaveRefusal m_refusal = SaveRefusal::None;
};

// Reads the whole of the regular file at the path (relative ones from the folder held open),
// found as Find finds it: a link on the way that the rule refuses makes it Unreadable (EACCES).
WholeFileResult ReadFoundFile(int from, const std::string& path, std::string& content,
                              size_t maxBytes = kMaxWholeFileBytes);

}  // namespace platform
