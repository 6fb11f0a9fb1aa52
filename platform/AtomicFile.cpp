#include "platform/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <random>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/FileAccess.h"

namespace platform {

namespace {

const char kTemporaryMark[] = ".tmp-";
// The attribute that holds a file's access list.
const char kAccessListAttribute[] = "system.posix_acl_access";
// Where a temporary cannot be made without a name, it has one of letters until it is locked.
constexpr size_t kFreshLength = 6;
constexpr int kCreateAttempts = 8;

bool SameIdentity(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string TemporaryName(const std::string& target, ino_t inode)
{
    return target + kTemporaryMark + std::to_string(inode);
}

// A name of letters alone, never one that a clean-up takes for a temporary.
std::string FreshName(const std::string& target)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string name = target + kTemporaryMark;
    for (size_t i = 0; i < kFreshLength; ++i)
        name += kLetters[pick(random)];
    return name;
}

void RemoveAbandonedTemporaries(int folder, const std::string& target)
{
    std::vector<std::string> names;
    ListFolder(folder, names);
    const std::string stem = target + kTemporaryMark;
    for (const std::string& name : names) {
        if (name.compare(0, stem.size(), stem) == 0)
            RemoveAbandonedTemporary(folder, name);
    }
}

// The process as the permissions of a file see it.
Accessor ThisProcess()
{
    Accessor process{::geteuid(), {::getegid()}};
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    const int listed = ::getgroups(count, groups.data());
    if (listed > 0)
        process.groups.insert(process.groups.end(), groups.begin(), groups.begin() + listed);
    return process;
}

// A listing or value of extended attributes, read with a size asked for first.
template <typename Call>
bool ReadSized(std::string& bytes, const Call& call)
{
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return false;
        bytes.resize(static_cast<size_t>(size));
        const ssize_t got = call(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

using Attributes = std::map<std::string, std::string>;

// The extended attributes of the file, each by name; none where the file system keeps none.
bool ReadAttributes(const std::string& path, Attributes& attributes)
{
    std::string names;
    if (!ReadSized(names, [&](char* list, size_t size) { return ::listxattr(path.c_str(), list, size); }))
        return errno == ENOTSUP;
    for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        std::string value;
        if (ReadSized(value, [&](char* bytes, size_t size) { return ::getxattr(path.c_str(), name.c_str(), bytes, size); }))
            attributes[name] = value;
        else if (errno != ENODATA)
            return false;
    }
    return true;
}

// Gives the new file the extended attributes of the old, the access list among them. An
// access list the new file took from its folder's default, where the old had none, goes: it
// would let in accounts the old file kept out.
bool CopyAttributes(const std::string& from, const std::string& to)
{
    Attributes old;
    Attributes made;
    if (!ReadAttributes(from, old) || !ReadAttributes(to, made))
        return false;
    if (made.count(kAccessListAttribute) != 0 && old.count(kAccessListAttribute) == 0 &&
        ::removexattr(to.c_str(), kAccessListAttribute) != 0)
        return false;
    for (const auto& [name, value] : old) {
        const auto there = made.find(name);
        if ((there == made.end() || there->second != value) &&
            ::setxattr(to.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Who may use the file, access list counted.
bool AccessOf(const std::string& path, const struct stat& status, FileAccess& access)
{
    access.owner = status.st_uid;
    access.group = status.st_gid;
    access.mode = status.st_mode & 0777;
    std::string list;
    if (ReadSized(list, [&](char* bytes, size_t size) {
            return ::getxattr(path.c_str(), kAccessListAttribute, bytes, size);
        }))
        return ReadAccessList(list, access);
    return errno == ENODATA || errno == ENOTSUP;
}

}  // namespace

bool RemoveAbandonedTemporary(int folder, const std::string& name)
{
    // The number after the last mark is the inode's, without leading zeros, as made.
    const size_t mark = name.rfind(kTemporaryMark);
    const size_t digits = mark + sizeof kTemporaryMark - 1;
    if (mark == std::string::npos || mark == 0 || digits == name.size() || name[digits] == '0' ||
        !std::all_of(name.begin() + static_cast<long>(digits), name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    struct stat looked {};
    if (::fstatat(folder, name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(looked.st_mode) ||
        TemporaryName(name.substr(0, mark), looked.st_ino) != name)
        return false;
    // Locked by its writer while he lives; the name is checked to still lead to the file
    // locked: a writer that renamed it meanwhile has made it the target.
    const FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat opened {};
    struct stat named {};
    if (!file || ::fstat(file.Get(), &opened) != 0 || !SameIdentity(opened, looked) ||
        RetryFlock(file.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameIdentity(opened, named) &&
           ::unlinkat(folder, name.c_str(), 0) == 0;
}

AtomicFile::~AtomicFile()
{
    Discard();
}

bool AtomicFile::Open(const std::string& path, unsigned mode, PrivateTo privateTo)
{
    SaveTarget target;
    if (target.Resolve(path))
        return Open(std::move(target), mode, privateTo);
    Discard();
    m_target = SaveTarget();
    m_refusal = target.Refusal();
    return false;
}

bool AtomicFile::Open(SaveTarget target, unsigned mode, PrivateTo privateTo)
{
    Discard();
    m_failed = false;
    m_refusal = SaveRefusal::None;
    m_target = std::move(target);
    m_mode = mode & 0777;
    m_privateTo = privateTo;
    if (m_target.Folder() < 0) {
        errno = EBADF;
        return false;
    }
    struct stat existing {};
    const bool replaces = ::fstatat(m_target.Folder(), m_target.Name().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISREG(existing.st_mode);
    if (replaces && !MayReceive(existing))
        return false;
    const int error = errno;
    RemoveAbandonedTemporaries(m_target.Folder(), m_target.Name());
    errno = error;
    // Until it has the replaced file's owner and rights, the new text is the writer's alone.
    return CreateTemporary(replaces ? kPrivateFileMode : m_mode);
}

bool AtomicFile::MayReceive(const struct stat& status)
{
    if (IsPrivateMode(m_mode) && m_privateTo == PrivateTo::Saver && status.st_uid != ::geteuid()) {
        m_refusal = SaveRefusal::PrivateForAnotherUser;
        errno = EACCES;
        return false;
    }
    return true;
}

bool AtomicFile::CreateTemporary(unsigned mode)
{
    const int folder = m_target.Folder();
    // Made without a name, locked, then named after its inode: a writer killed at any moment
    // leaves nothing, or a temporary that the next writer tells for one. Made with the mode as
    // an ordinary create makes a file, so that the folder's default access list or the umask
    // decides what a new file gets, as it would for any other program.
    FileDescriptor file(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    std::string fresh;
    if (!file && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return false;
    // Where the file system makes no files without a name, one of letters is taken first.
    for (int attempt = 0; !file && attempt < kCreateAttempts; ++attempt) {
        fresh = FreshName(m_target.Name());
        file = FileDescriptor(::openat(folder, fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!file && errno != EEXIST)
            return false;
    }
    if (!file)
        return false;
    FileDescriptor lock(::fcntl(file.Get(), F_DUPFD_CLOEXEC, 0));
    struct stat status {};
    const bool named =
        lock && RetryFlock(lock.Get(), LOCK_EX) == 0 && ::fstat(file.Get(), &status) == 0 &&
        (fresh.empty() ? ::linkat(AT_FDCWD, DescriptorPath(file.Get()).c_str(), folder,
                                  TemporaryName(m_target.Name(), status.st_ino).c_str(), AT_SYMLINK_FOLLOW)
                       : ::renameat2(folder, fresh.c_str(), folder,
                                     TemporaryName(m_target.Name(), status.st_ino).c_str(), RENAME_NOREPLACE)) == 0;
    if (!named) {
        const int error = errno;
        if (!fresh.empty())
            ::unlinkat(folder, fresh.c_str(), 0);
        errno = error;
        return false;
    }
    m_temporary = TemporaryName(m_target.Name(), status.st_ino);
    m_file = std::move(file);
    m_lock = std::move(lock);
    return true;
}

bool AtomicFile::Write(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (!m_failed && size > 0) {
        const ssize_t written = ::write(m_file.Get(), bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_failed = true;
            break;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return !m_failed && m_file;
}

bool AtomicFile::SetTimes(const timespec& time)
{
    const timespec times[2] = {time, time};
    if (m_failed || !m_file || ::futimens(m_file.Get(), times) != 0)
        m_failed = true;
    return !m_failed;
}

bool AtomicFile::Commit()
{
    return Finish(0);
}

bool AtomicFile::CommitNew()
{
    return Finish(RENAME_NOREPLACE);
}

bool AtomicFile::KeepAttributes()
{
    const FileDescriptor replaced(::openat(m_target.Folder(), m_target.Name().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat before {};
    struct stat written {};
    if (!replaced)
        return errno == ENOENT;
    // What is not a regular file, the rename meets.
    if (::fstat(replaced.Get(), &before) != 0 || ::fstat(m_file.Get(), &written) != 0)
        return false;
    if (!S_ISREG(before.st_mode))
        return true;
    // Judged again: what stands at the name now is what the rename replaces.
    if (!m_target.JudgeFile(before)) {
        m_refusal = m_target.Refusal();
        return false;
    }
    if (!MayReceive(before))
        return false;
    // Renamed in with the writer's own owner and group, the file would be taken from the
    // accounts that read it. Where this process may not give them, the group alone is kept if
    // it can be, and the file goes on as written only if that changes no one's access.
    uid_t owner = written.st_uid;
    gid_t group = written.st_gid;
    if ((owner != before.st_uid || group != before.st_gid) && ::fchown(m_file.Get(), before.st_uid, before.st_gid) == 0) {
        owner = before.st_uid;
        group = before.st_gid;
    } else if (owner != before.st_uid || group != before.st_gid) {
        if (errno != EPERM)
            return false;
        if (group != before.st_gid && ::fchown(m_file.Get(), static_cast<uid_t>(-1), before.st_gid) == 0)
            group = before.st_gid;
    }
    // After the owner: a change of owner clears a file's capabilities.
    if (!CopyAttributes(DescriptorPath(replaced.Get()), DescriptorPath(m_file.Get()))) {
        m_refusal = SaveRefusal::AttributesNotKept;
        errno = EPERM;
        return false;
    }
    // A private value narrows the file's rights to its owner's; nothing widens them.
    const unsigned mode = before.st_mode & (IsPrivateMode(m_mode) ? 0700 : 0777);
    FileAccess access;
    if ((owner != before.st_uid || group != before.st_gid) &&
        (!AccessOf(DescriptorPath(replaced.Get()), before, access) ||
         !ChangesNoOnesAccess(WithMode(access, mode), owner, group, ThisProcess()))) {
        m_refusal = SaveRefusal::OwnerOrGroupNotKept;
        errno = EPERM;
        return false;
    }
    // The mode is set last: a change of owner may clear bits of it, and an access list given
    // to the file sets them; the mode then sets the list's mask, as chmod does.
    return ::fchmod(m_file.Get(), mode) == 0;
}

bool AtomicFile::Finish(unsigned renameFlags)
{
    const bool replaces = (renameFlags & RENAME_NOREPLACE) == 0;
    const bool written =
        m_file && !m_failed && (!replaces || KeepAttributes()) && ::fsync(m_file.Get()) == 0;
    const bool closed = m_file.Close();
    const int folder = m_target.Folder();
    if (!written || !closed ||
        ::renameat2(folder, m_temporary.c_str(), folder, m_target.Name().c_str(), renameFlags) != 0) {
        Discard();
        return false;
    }
    m_temporary.clear();
    m_lock = FileDescriptor();
    // The rename itself reaches the disk only with its folder.
    const FileDescriptor synced(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced)
        ::fsync(synced.Get());
    return true;
}

void AtomicFile::Discard()
{
    const int error = errno;
    m_file = FileDescriptor();
    // Removed while still locked: no clean-up can take the name for a file of its own.
    if (!m_temporary.empty())
        ::unlinkat(m_target.Folder(), m_temporary.c_str(), 0);
    m_temporary.clear();
    m_lock = FileDescriptor();
    errno = error;
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && SameIdentity(first, second);
}

unsigned PlainFileMode(const std::string& path, unsigned otherwise)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : otherwise;
}

}  // namespace platform
