#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// One named entry of a file's POSIX access list: a user or group other than the file's own.
struct AccessListEntry {
    bool group = false;
    uint32_t id = 0;
    unsigned rights = 0;  // read 4, write 2, execute 1
};

// Who may do what with a file, as the kernel judges it: owner, group, mode and access list.
struct FileAccess {
    uid_t owner = 0;
    gid_t group = 0;
    // The permission bits; with an access list, the group's bits are its mask.
    unsigned mode = 0;
    bool hasList = false;
    // The owning group's own entry, where the file has an access list.
    unsigned groupRights = 0;
    std::vector<AccessListEntry> entries;
};

// A process as a file's permissions see it.
struct Accessor {
    uid_t user = 0;
    std::vector<gid_t> groups;
};

// Reads the access list as the file system keeps it (the attribute system.posix_acl_access)
// into the access; false for bytes of any other shape.
bool ReadAccessList(const std::string& bytes, FileAccess& access);

// The requests (each a combination of read, write and execute) the file grants the process:
// bit r set where request r is granted, as the kernel checks owner, named users, groups
// (through any one matching entry) and everyone else. The superuser is not judged here.
unsigned GrantedRequests(const FileAccess& access, const Accessor& accessor);

// The access as a change of the file's mode to this one sets it (on a file with an access
// list the group's bits become the mask; the owning group's entry stays).
FileAccess WithMode(FileAccess access, unsigned mode);

// A new file given this owner and group, instead of the ones the access names, lends no one
// a right and takes none: no account other than the superuser, with any of the groups named,
// gets another answer from it. The writer, who becomes the owner where it could not give the
// file away, is judged with its own groups; an owner other than the superuser is never
// replaced, since owning a file is more than its rights.
bool ChangesNoOnesAccess(const FileAccess& intended, uid_t owner, gid_t group, const Accessor& writer);

// A save may follow a link only where that lends nobody a write he does not have already:
// the link is the process's own, the superuser's, or made by the owner of the file it leads
// to (as the kernel's protected-links rule reasons). Any other link could lead the process's
// rights to a file its maker may not write.
bool MayFollowLink(uid_t linkOwner, uid_t processUser, uid_t targetOwner);

// The kernel's rules for folders every user (or every member of a group) may add files to,
// and that are sticky so that each keeps his own, as /tmp: the program keeps them whatever
// the machine's settings (fs.protected_symlinks, fs.protected_regular), which may be off.
// In a sticky folder every user may write in, a link is followed only where its maker is the
// follower or the folder's owner: any other could lead the follower to a file its maker chose.
bool MayFollowLinkInFolder(uid_t linkOwner, uid_t processUser, uid_t folderOwner, unsigned folderMode);
// In a sticky folder every user or a group may write in, a file that is there already is opened
// to be written (or replaced) only where it belongs to the writer or to the folder's owner: any
// other was placed there by another user, who could read what is written to it.
bool MayWriteFileInFolder(uid_t fileOwner, uid_t processUser, uid_t folderOwner, unsigned folderMode);
// In a sticky folder, only the file's owner, the folder's and the superuser may remove or
// replace a file, as the kernel enforces; this tells in advance, so that a save can say why.
bool MayReplaceFileInFolder(uid_t fileOwner, uid_t processUser, uid_t folderOwner, unsigned folderMode);

// A mode that gives only the file's owner any right: the file holds a private value.
bool IsPrivateMode(unsigned mode);

}  // namespace platform
