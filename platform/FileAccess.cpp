/*
 * Models how the kernel judges a file's permission bits and POSIX access list, so that a file
 * about to be written can be checked for keeping everyone's rights. ReadAccessList turns the
 * attribute's bytes into a FileAccess. GrantedRequests evaluates a FileAccess for one accessor as
 * a bitmask over the eight read, write and execute combinations. ChangesNoOnesAccess compares two
 * FileAccess values by calling GrantedRequests for each user and group combination they name. The
 * remaining functions are stand-alone checks on owners and sticky-folder modes.
 */
#include "platform/FileAccess.h"

#include <algorithm>
#include <sys/stat.h>

namespace platform {

namespace {

// The tags and layout of an access list kept as an extended attribute.
constexpr uint32_t kAccessListVersion = 2;
constexpr unsigned kOwnerTag = 0x01;
constexpr unsigned kUserTag = 0x02;
constexpr unsigned kGroupObjectTag = 0x04;
constexpr unsigned kGroupTag = 0x08;
constexpr unsigned kMaskTag = 0x10;
constexpr unsigned kOtherTag = 0x20;
// The header is a 32-bit version; each entry is a 16-bit tag, 16-bit rights and a 32-bit id, all
// little-endian.
constexpr size_t kHeaderSize = 4;
constexpr size_t kEntrySize = 8;
// Every combination of the groups an access names is judged; beyond this many the judgement
// is refused rather than run long.
constexpr size_t kMostGroupsJudged = 10;

// Assembles size bytes from at onward, least significant first, so bytes 02 00 00 00 give 2; the
// caller has made sure that at + size lies within bytes.
uint32_t LittleEndian(const std::string& bytes, size_t at, size_t size)
{
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The requests that rights grant: each combination of read, write and execute they hold.
unsigned Granted(unsigned rights)
{
    unsigned requests = 0;
    // Request r is granted when each of its bits is in rights: rights 5 (read and execute) pass
    // requests 0, 1, 4 and 5, giving 0x33.
    for (unsigned request = 0; request < 8; ++request) {
        if ((request & rights) == request)
            requests |= 1u << request;
    }
    return requests;
}

bool InGroups(gid_t group, const Accessor& accessor)
{
    return std::find(accessor.groups.begin(), accessor.groups.end(), group) != accessor.groups.end();
}

// Keeps ids free of duplicates, so the group count that bounds the combinations counts each group
// once.
template <typename Id>
void AddOnce(std::vector<Id>& ids, Id id)
{
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
}

}  // namespace

bool ReadAccessList(const std::string& bytes, FileAccess& access)
{
    // Anything that is not a header plus whole entries, or has another version, is refused before
    // access is touched.
    if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0 ||
        LittleEndian(bytes, 0, 4) != kAccessListVersion)
        return false;
    // Works on a copy so that a refused list leaves the caller's access as it was; owner, group
    // and any mode bits no entry sets carry over.
    FileAccess read = access;
    read.entries.clear();
    bool masked = false;
    for (size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        const unsigned tag = LittleEndian(bytes, at, 2);
        const unsigned rights = LittleEndian(bytes, at + 2, 2) & 7;
        const uint32_t id = LittleEndian(bytes, at + 4, 4);
        switch (tag) {
        case kOwnerTag:
            // The owner entry sets the top three mode bits: rights 6 turn mode 0755 into 0655.
            read.mode = (read.mode & 077) | rights << 6;
            break;
        case kGroupObjectTag:
            read.groupRights = rights;
            break;
        case kMaskTag:
            // The mask replaces the mode's group bits, which is how FileAccess keeps it.
            read.mode = (read.mode & 0707) | rights << 3;
            masked = true;
            break;
        case kOtherTag:
            read.mode = (read.mode & 0770) | rights;
            break;
        case kUserTag:
        case kGroupTag:
            read.entries.push_back({tag == kGroupTag, id, rights});
            break;
        default:
            return false;
        }
    }
    // A list without a mask names no one else: it says what the mode says.
    read.hasList = masked;
    // Without a mask the owning group's entry is the group class itself, so it is copied into the
    // mode's group bits.
    if (!masked)
        read.mode = (read.mode & 0707) | read.groupRights << 3;
    // Named entries without a mask are refused rather than read.
    if (!masked && !read.entries.empty())
        return false;
    access = read;
    return true;
}

unsigned GrantedRequests(const FileAccess& access, const Accessor& accessor)
{
    // The owner's bits decide alone, even where they grant less than the group or other bits
    // would.
    if (accessor.user == access.owner)
        return Granted(access.mode >> 6 & 7);
    // With a list these bits are the mask, which caps named users and every group entry but
    // neither the owner nor everyone else.
    const unsigned groupClass = access.mode >> 3 & 7;
    if (!access.hasList)
        return Granted(InGroups(access.group, accessor) ? groupClass : access.mode & 7);
    // A named user entry wins over any group, capped by the mask: rights 7 under a mask of 5 give
    // Granted(5).
    for (const AccessListEntry& entry : access.entries) {
        if (!entry.group && entry.id == accessor.user)
            return Granted(entry.rights & groupClass);
    }
    // Requests from all matching groups are united: one group granting read and another write
    // grants each alone, but not read and write together.
    bool matched = InGroups(access.group, accessor);
    unsigned requests = matched ? Granted(access.groupRights & groupClass) : 0;
    for (const AccessListEntry& entry : access.entries) {
        if (entry.group && InGroups(entry.id, accessor)) {
            matched = true;
            requests |= Granted(entry.rights & groupClass);
        }
    }
    // The other bits apply only when no group matched, even a group entry that grants nothing.
    return matched ? requests : Granted(access.mode & 7);
}

FileAccess WithMode(FileAccess access, unsigned mode)
{
    // Only the nine permission bits are kept; the list and groupRights stay as they were.
    access.mode = mode & 0777;
    return access;
}

bool ChangesNoOnesAccess(const FileAccess& intended, uid_t owner, gid_t group, const Accessor& writer)
{
    // A file meant for an owner other than the superuser must get exactly that owner.
    if (owner != intended.owner && intended.owner != 0)
        return false;
    FileAccess written = intended;
    written.owner = owner;
    written.group = group;

    // The accounts whose answers could differ: both owners, the writer and every named user; a
    // user listed twice is only judged twice.
    std::vector<uid_t> users = {intended.owner, owner, writer.user};
    std::vector<gid_t> groups = {intended.group};
    AddOnce(groups, group);
    for (const AccessListEntry& entry : intended.entries) {
        if (entry.group)
            AddOnce(groups, static_cast<gid_t>(entry.id));
        else
            AddOnce(users, static_cast<uid_t>(entry.id));
    }
    // Someone the access names in no way: everyone else.
    uid_t anyone = 1;
    // The smallest id above 0 not named anywhere stands for all unnamed users, who are all judged
    // alike.
    while (std::find(users.begin(), users.end(), anyone) != users.end())
        ++anyone;
    users.push_back(anyone);
    // Ten groups already mean 1024 combinations for each user.
    if (groups.size() > kMostGroupsJudged)
        return false;

    const auto same = [&](const Accessor& accessor) {
        return GrantedRequests(intended, accessor) == GrantedRequests(written, accessor);
    };
    for (const uid_t user : users) {
        // The superuser keeps every right; the writer's own groups are known.
        if (user == 0)
            continue;
        if (user == writer.user) {
            if (!same(writer))
                return false;
            continue;
        }
        // Each subset of the named groups is tried, since a process may belong to any of them:
        // with groups g1 and g2, the sets {}, {g1}, {g2} and {g1, g2}.
        for (unsigned combination = 0; combination < 1u << groups.size(); ++combination) {
            Accessor accessor{user, {}};
            for (size_t i = 0; i < groups.size(); ++i) {
                if (combination & 1u << i)
                    accessor.groups.push_back(groups[i]);
            }
            if (!same(accessor))
                return false;
        }
    }
    return true;
}

bool MayFollowLink(uid_t linkOwner, uid_t processUser, uid_t targetOwner)
{
    return linkOwner == processUser || linkOwner == 0 || linkOwner == targetOwner;
}

bool MayFollowLinkInFolder(uid_t linkOwner, uid_t processUser, uid_t folderOwner, unsigned folderMode)
{
    // Shared here means sticky and writable by everyone else; a folder only its group may write
    // does not count, unlike in MayWriteFileInFolder.
    const bool shared = (folderMode & S_ISVTX) && (folderMode & S_IWOTH);
    return !shared || linkOwner == processUser || linkOwner == folderOwner;
}

bool MayWriteFileInFolder(uid_t fileOwner, uid_t processUser, uid_t folderOwner, unsigned folderMode)
{
    // A sticky folder its group may write counts as shared too.
    const bool shared = (folderMode & S_ISVTX) && (folderMode & (S_IWOTH | S_IWGRP));
    return !shared || fileOwner == processUser || fileOwner == folderOwner;
}

bool MayReplaceFileInFolder(uid_t fileOwner, uid_t processUser, uid_t folderOwner, unsigned folderMode)
{
    // Every sticky folder counts, whoever may write it; without the sticky bit this check passes
    // and the folder's own write permission decides.
    return !(folderMode & S_ISVTX) || processUser == 0 || fileOwner == processUser || folderOwner == processUser;
}

bool IsPrivateMode(unsigned mode)
{
    // Mode 0600 is private, 0640 is not.
    return (mode & 077) == 0;
}

}  // namespace platform
