#include "platform/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const char kTemporaryMark[] = ".tmp-";
// Links followed to the file a save replaces, as many as the kernel follows in one path.
constexpr int kLinkBound = 40;
constexpr size_t kRandomLength = 6;
// A clean-up may take a new temporary in the moment before its writer locks it; the writer
// then makes another. Two such losses in a row are already unlikely.
constexpr int kCreateAttempts = 8;

bool SameIdentity(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name is a temporary of that target: the target's name, the mark and mkostemp()'s six
// letters and digits.
bool IsTemporaryOf(const std::string& name, const std::string& target)
{
    const std::string stem = target + kTemporaryMark;
    return name.size() == stem.size() + kRandomLength && name.compare(0, stem.size(), stem) == 0 &&
           std::all_of(name.begin() + static_cast<long>(stem.size()), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Removes the temporary unless its writer still holds its lock. The name is checked to lead to
// the file locked: a writer that renamed it in the meantime has made it the target.
void RemoveIfAbandoned(int folder, const char* name)
{
    const FileDescriptor file(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat opened {};
    struct stat named {};
    if (!file || ::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        RetryFlock(file.Get(), LOCK_EX | LOCK_NB) != 0)
        return;
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameIdentity(opened, named))
        ::unlinkat(folder, name, 0);
}

// Hands each name in the path's folder that names a temporary of the path to remove.
void ForEachTemporary(const std::string& path, bool (*isTemporary)(const std::string&, const std::string&),
                      void (*remove)(int, const char*))
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string target = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (isTemporary(entry->d_name, target))
            remove(::dirfd(listing.get()), entry->d_name);
    }
}

// The process has the group among its own, as the kernel checks a file's group class.
bool ProcessInGroup(gid_t group)
{
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    const int listed = ::getgroups(count, groups.data());
    return listed > 0 && std::find(groups.begin(), groups.begin() + listed, group) != groups.begin() + listed;
}

// The new file, written by this process with the owner and group it has, gives everyone the
// access the replaced file gave under the mode: another group only where the mode gives the
// group what it gives everyone else (the members of either lose and gain nothing), another
// owner only in place of the superuser (who keeps every right as no owner) and where this
// process had the owner's rights already, through the file's group or as anyone.
bool ChangesNoOnesAccess(const struct stat& replaced, const struct stat& written, unsigned mode)
{
    const unsigned owner = (mode >> 6) & 7;
    const unsigned group = (mode >> 3) & 7;
    const unsigned others = mode & 7;
    if (replaced.st_gid != written.st_gid && group != others)
        return false;
    if (replaced.st_uid == written.st_uid)
        return true;
    return replaced.st_uid == 0 && owner == (ProcessInGroup(replaced.st_gid) ? group : others);
}

// Gives the new file the owner and group of the regular file it replaces: renamed in with the
// writer's own, it would take the file from the accounts that read it. Where this process may
// not give them (another user's file, a group it is not in), the group alone is kept if it
// can be, and the file goes on as written only if that changes no one's access; else false,
// errno EPERM.
bool KeepOwner(int file, const std::string& path, unsigned mode, SaveRefusal& refusal)
{
    struct stat replaced {};
    struct stat written {};
    if (::lstat(path.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode))
        return true;
    if (::fstat(file, &written) != 0)
        return false;
    if ((replaced.st_uid == written.st_uid && replaced.st_gid == written.st_gid) ||
        ::fchown(file, replaced.st_uid, replaced.st_gid) == 0)
        return true;
    if (errno != EPERM)
        return false;
    if (written.st_gid != replaced.st_gid && ::fchown(file, static_cast<uid_t>(-1), replaced.st_gid) == 0)
        written.st_gid = replaced.st_gid;
    if (ChangesNoOnesAccess(replaced, written, mode))
        return true;
    refusal = SaveRefusal::OwnerOrGroupNotKept;
    errno = EPERM;
    return false;
}

SaveRefusal Refuse(SaveRefusal refusal, int error)
{
    errno = error;
    return refusal;
}

// Where a link leads: its text, read against the folder the link is in.
bool LinkTarget(const std::string& link, std::string& target)
{
    std::vector<char> text(PATH_MAX);
    const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<size_t>(length) == text.size())
        return false;
    const std::string to(text.data(), static_cast<size_t>(length));
    const size_t slash = link.find_last_of('/');
    target = to.front() == '/' || slash == std::string::npos ? to : link.substr(0, slash + 1) + to;
    return true;
}

void RemoveAbandonedTemporaries(const std::string& path)
{
    ForEachTemporary(path, IsTemporaryOf, RemoveIfAbandoned);
}

// The name mkostemp() completes for a temporary of that path.
std::string TemporaryPattern(const std::string& path)
{
    return path + kTemporaryMark + std::string(kRandomLength, 'X');
}

}  // namespace

AtomicFile::~AtomicFile()
{
    Discard();
}

SaveRefusal FileToReplace(const std::string& path, std::string& target)
{
    target = path;
    struct stat status {};
    int links = 0;
    for (;; ++links) {
        // Nothing at the path is a new file; what else keeps it from being looked at, the save
        // meets again.
        if (::lstat(target.c_str(), &status) != 0)
            return links > 0 && (errno == ENOENT || errno == ENOTDIR) ? Refuse(SaveRefusal::DanglingLink, ENOENT)
                                                                      : SaveRefusal::None;
        if (!S_ISLNK(status.st_mode))
            break;
        if (links == kLinkBound)
            return Refuse(SaveRefusal::TooManyLinks, ELOOP);
        if (!LinkTarget(target, target))
            return Refuse(SaveRefusal::DanglingLink, ENOENT);
    }
    // A folder or the like at the path itself is the save's to meet; one a link leads to is
    // no file of the link's.
    if (!S_ISREG(status.st_mode))
        return links > 0 ? Refuse(SaveRefusal::LinkToNonRegularFile, EINVAL) : SaveRefusal::None;
    if ((status.st_mode & 0222) == 0)
        return Refuse(SaveRefusal::MarkedReadOnly, EACCES);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        return Refuse(SaveRefusal::NotWritable, EACCES);
    return SaveRefusal::None;
}

const char* SaveRefusalText(SaveRefusal refusal)
{
    switch (refusal) {
    case SaveRefusal::None:
        break;
    case SaveRefusal::MarkedReadOnly:
        return "read-only (its mode lets no one write it), so it is left as it is";
    case SaveRefusal::NotWritable:
        return "not writable by this user";
    case SaveRefusal::OwnerOrGroupNotKept:
        return "it belongs to an owner or group that a new file written by this program could not keep";
    case SaveRefusal::DanglingLink:
        return "a link that leads to no file";
    case SaveRefusal::LinkToNonRegularFile:
        return "a link to something that is not a regular file";
    case SaveRefusal::TooManyLinks:
        return "a link that leads through too many other links";
    }
    return "";
}

bool AtomicFile::Open(const std::string& path)
{
    Discard();
    m_failed = false;
    m_refusal = FileToReplace(path, m_path);
    if (m_refusal != SaveRefusal::None)
        return false;
    const int error = errno;
    RemoveAbandonedTemporaries(m_path);
    errno = error;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (CreateTemporary())
            return true;
        if (errno != ENOENT)
            return false;
    }
    return false;
}

bool AtomicFile::CreateTemporary()
{
    std::string pattern = TemporaryPattern(m_path);
    FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!file)
        return false;
    m_file = std::move(file);
    m_temporary = pattern;
    m_lock = FileDescriptor(::open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat written {};
    struct stat locked {};
    struct stat named {};
    const bool held = m_lock && RetryFlock(m_lock.Get(), LOCK_EX) == 0 && ::fstat(m_file.Get(), &written) == 0 &&
                      ::fstat(m_lock.Get(), &locked) == 0 && SameIdentity(written, locked);
    if (held && ::lstat(m_temporary.c_str(), &named) == 0 && SameIdentity(written, named))
        return true;
    if (held) {
        // A clean-up removed it before the lock was taken: the name is gone or someone else's.
        m_temporary.clear();
        errno = ENOENT;
    }
    Discard();
    return false;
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

bool AtomicFile::Commit(unsigned mode)
{
    return Finish(mode, 0);
}

bool AtomicFile::CommitNew(unsigned mode)
{
    return Finish(mode, RENAME_NOREPLACE);
}

bool AtomicFile::Finish(unsigned mode, unsigned renameFlags)
{
    // The mode is set after the owner: a change of owner may clear bits of it.
    const bool written = m_file && !m_failed && KeepOwner(m_file.Get(), m_path, mode & 0777, m_refusal) &&
                         ::fchmod(m_file.Get(), mode) == 0 &&
                         ::fsync(m_file.Get()) == 0;
    const bool closed = m_file.Close();
    if (!written || !closed ||
        ::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_path.c_str(), renameFlags) != 0) {
        Discard();
        return false;
    }
    m_temporary.clear();
    m_lock = FileDescriptor();
    return true;
}

void AtomicFile::Discard()
{
    const int error = errno;
    m_file = FileDescriptor();
    // Removed while still locked: no clean-up can take the name for a file of its own.
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
    m_lock = FileDescriptor();
    errno = error;
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

unsigned PlainFileMode(const std::string& path, unsigned otherwise)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : otherwise;
}

unsigned NewFileMode()
{
    std::ifstream status("/proc/self/status");
    const std::string label = "Umask:";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, label.size(), label) == 0)
            return 0666u & ~static_cast<unsigned>(std::strtoul(line.c_str() + label.size(), nullptr, 8));
    }
    return 0600;
}

}  // namespace platform
