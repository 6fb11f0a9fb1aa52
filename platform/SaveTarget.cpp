/*
 * Resolves a path one part at a time through O_PATH descriptors that never follow links, splicing
 * each link's text into the remaining parts by hand. This lets every link, and the file it leads
 * to, be judged by owner and folder before a save replaces anything. Walk ends with the folder
 * descriptor and final name where the save writes, or with a SaveRefusal and errno set. Resolve,
 * Find and FindFolder differ only in purpose; MakeFolders also creates missing folders with a
 * nonzero mode.
 */
#include "platform/SaveTarget.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileAccess.h"

namespace platform {

namespace {

// Links followed to the file a save replaces, as many as the kernel follows in one path.
constexpr int kLinkBound = 40;
// Folders one walk makes: no path of the program's has this many missing, and the bound ends a
// walk that another process keeps removing its folders from.
constexpr int kMakeAttempts = 40;

// The parts of a path between its slashes.
std::deque<std::string> Parts(const std::string& path)
{
    // Empty parts are dropped: "/a//b/" gives "a" and "b".
    std::deque<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// Opens the name in the folder for looking at only, never following a link there.
FileDescriptor OpenPath(int folder, const char* name, int flags = O_NOFOLLOW)
{
    return FileDescriptor(::openat(folder, name, O_PATH | O_CLOEXEC | flags));
}

// The text of the link at the name in the folder; with an empty name, of the link that the
// folder descriptor (opened with O_PATH | O_NOFOLLOW) holds itself.
bool LinkText(int folder, const std::string& name, std::string& text)
{
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    // A length equal to the buffer may be cut short, so it is treated as unreadable.
    if (length <= 0 || static_cast<size_t>(length) == buffer.size())
        return false;
    text.assign(buffer.data(), static_cast<size_t>(length));
    return true;
}

// A link met on the way, judged once the walk has reached what it leads to: when as many
// parts of the path are left as were left after the link.
struct PendingLink {
    uid_t owner;
    size_t remaining;
};

}  // namespace

// None, and any value not listed, give the empty string.
const char* SaveRefusalText(SaveRefusal refusal)
{
    switch (refusal) {
    case SaveRefusal::None:
        break;
    case SaveRefusal::MarkedReadOnly:
        return "read-only (its mode lets no one write it), so it is left as it is";
    case SaveRefusal::NotWritable:
        return "not writable by this user";
    case SaveRefusal::FolderMarkedReadOnly:
        return "in a read-only folder (its mode lets no one write in it), so it is left as it is";
    case SaveRefusal::FolderNotWritable:
        return "in a folder this user may not write in";
    case SaveRefusal::OwnerOrGroupNotKept:
        return "it belongs to an owner or group that a new file written by this program could not keep";
    case SaveRefusal::AttributesNotKept:
        return "it has an access list or other extended attributes that a new file written by this program could "
               "not keep";
    case SaveRefusal::HardLinked:
        return "the file has other names (hard links), which a new file would part from it; a symbolic link "
               "stays a link";
    case SaveRefusal::DanglingLink:
        return "a link that leads to no file";
    case SaveRefusal::LinkToNonRegularFile:
        return "a link to something that is not a regular file";
    case SaveRefusal::TooManyLinks:
        return "a link that leads through too many other links";
    case SaveRefusal::LinkOfAnotherUser:
        return "a link made by another user";
    case SaveRefusal::PlacedInSharedFolder:
        return "a file or link another user placed in a shared folder";
    case SaveRefusal::KeptInSharedFolder:
        return "a file of another user in a shared folder, where only he or the folder's owner may replace it";
    case SaveRefusal::PrivateForAnotherUser:
        return "a file of another user, who could read the private value saved in it";
    }
    return "";
}

bool SaveTarget::Refuse(SaveRefusal refusal, int error)
{
    // Sets errno for the caller, which reads it as from a failed system call.
    m_refusal = refusal;
    errno = error;
    return false;
}

bool SaveTarget::Resolve(const std::string& path)
{
    return Walk(AT_FDCWD, path, Purpose::Save, 0);
}

bool SaveTarget::Resolve(int from, const std::string& path)
{
    return Walk(from, path, Purpose::Save, 0);
}

bool SaveTarget::Find(int from, const std::string& path)
{
    return Walk(from, path, Purpose::Find, 0);
}

bool SaveTarget::FindFolder(int from, const std::string& path)
{
    return Walk(from, path, Purpose::Folder, 0);
}

bool SaveTarget::LinkRefused() const
{
    return m_refusal == SaveRefusal::LinkOfAnotherUser || m_refusal == SaveRefusal::PlacedInSharedFolder;
}

FileDescriptor SaveTarget::MakeFolders(const std::string& path, mode_t mode, SaveRefusal& refusal)
{
    SaveTarget found;
    // A nonzero mode makes Walk create each missing folder on the way.
    const bool opened = found.Walk(AT_FDCWD, path, Purpose::Folder, mode);
    refusal = found.m_refusal;
    return opened ? std::move(found.m_folder) : FileDescriptor();
}

bool SaveTarget::Walk(int from, const std::string& path, Purpose purpose, mode_t makeMode)
{
    // Clears what an earlier walk on the same target left.
    m_folder = FileDescriptor();
    m_name.clear();
    m_refusal = SaveRefusal::None;
    std::deque<std::string> parts = Parts(path);
    // A path of slashes alone, such as "/", names the root itself when a folder is wanted; for a
    // save it fails with EISDIR, and an empty path with ENOENT.
    if (parts.empty() && purpose == Purpose::Folder && !path.empty())
        parts.push_back(".");
    if (parts.empty()) {
        errno = path.empty() ? ENOENT : EISDIR;
        return false;
    }
    const bool absolute = path.front() == '/';
    FileDescriptor folder = OpenPath(absolute ? AT_FDCWD : from, absolute ? "/" : ".", O_DIRECTORY);
    std::vector<PendingLink> pending;
    int links = 0;
    int made = 0;
    while (folder) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        FileDescriptor next = OpenPath(folder.Get(), part.c_str());
        struct stat status {};
        if (!next || ::fstat(next.Get(), &status) != 0) {
            // Any failure other than a missing entry ends the walk with the system call's errno.
            if (errno != ENOENT)
                return false;
            // The missing entry lies behind a link, so that link leads to nothing.
            if (!pending.empty())
                return Refuse(SaveRefusal::DanglingLink, ENOENT);
            const bool folderWanted = !parts.empty() || purpose == Purpose::Folder;
            if (folderWanted && makeMode != 0 && ++made <= kMakeAttempts) {
                if (!JudgeFolder(folder.Get()) ||
                    (::mkdirat(folder.Get(), part.c_str(), makeMode) != 0 && errno != EEXIST))
                    return false;
                parts.push_front(part);
                continue;
            }
            // A new file, or a folder the save is to make first.
            if (purpose == Purpose::Save && !JudgeFolder(folder.Get()))
                return false;
            if (folderWanted) {
                errno = ENOENT;
                return false;
            }
            m_name = part;
            m_folder = std::move(folder);
            return true;
        }
        if (S_ISLNK(status.st_mode)) {
            std::string text;
            if (++links > kLinkBound)
                return Refuse(SaveRefusal::TooManyLinks, ELOOP);
            if (!JudgeLinkPlace(folder.Get(), status))
                return false;
            if (!LinkText(next.Get(), "", text))
                return Refuse(SaveRefusal::DanglingLink, ENOENT);
            // The count is taken before the link's text is spliced in. For a/l/b with l reading
            // x/y, 1 part is left after l; parts become x, y, b, and once y is reached 1 part is
            // left again, so y is what l leads to.
            pending.push_back({status.st_uid, parts.size()});
            if (text.front() == '/')
                folder = OpenPath(AT_FDCWD, "/", O_DIRECTORY);
            std::deque<std::string> inner = Parts(text);
            // A link whose text is only slashes, such as "/", leads to the folder just reopened.
            if (inner.empty())
                inner.push_back(".");
            parts.insert(parts.begin(), inner.begin(), inner.end());
            continue;
        }
        bool linked = false;
        // A link to a link ends at the same place as the outer one, so several may be judged here,
        // innermost first.
        while (!pending.empty() && pending.back().remaining == parts.size()) {
            if (!MayFollowLink(pending.back().owner, ::geteuid(), status.st_uid))
                return Refuse(SaveRefusal::LinkOfAnotherUser, EACCES);
            pending.pop_back();
            linked = true;
        }
        if (!parts.empty() || purpose == Purpose::Folder) {
            if (!S_ISDIR(status.st_mode)) {
                // A link led here, and what it reached is no folder the rest of the path can go
                // through.
                if (!pending.empty())
                    return Refuse(SaveRefusal::DanglingLink, ENOENT);
                errno = ENOTDIR;
                return false;
            }
            folder = std::move(next);
            // A wanted folder ends the loop here, and the folder itself is returned with the name
            // ".".
            if (parts.empty())
                break;
            continue;
        }
        // A folder or the like at the path itself is the save's to meet; one a link leads to
        // is no file of the link's.
        if (!S_ISREG(status.st_mode) && linked)
            return Refuse(SaveRefusal::LinkToNonRegularFile, EINVAL);
        m_name = part;
        m_folder = std::move(folder);
        // Only a save is judged, and only a regular file is judged as a file; a folder or the like
        // at the path is left to the save to meet.
        return purpose != Purpose::Save ||
               (JudgeFolder(m_folder.Get()) && (!S_ISREG(status.st_mode) || JudgeFile(status)));
    }
    if (!folder)
        return false;
    m_name = ".";
    m_folder = std::move(folder);
    return true;
}

WholeFileResult ReadFoundFile(int from, const std::string& path, std::string& content, size_t maxBytes)
{
    SaveTarget found;
    if (!found.Find(from, path))
        return errno == ENOENT ? WholeFileResult::Missing : WholeFileResult::Unreadable;
    // The found name is no link, since Walk followed links itself, so O_NOFOLLOW loses nothing.
    return ReadWholeFileAt(found.Folder(), found.Name(), content, O_NOFOLLOW, nullptr, maxBytes);
}

std::string SaveTarget::Path() const
{
    std::string folder;
    // DescriptorPath names a link whose text is the folder's path; when it cannot be read, "."
    // stands in.
    if (!m_folder || !LinkText(AT_FDCWD, DescriptorPath(m_folder.Get()), folder))
        folder = ".";
    // Keeps the root from giving "//name".
    return (folder == "/" ? "" : folder) + "/" + m_name;
}

bool SaveTarget::JudgeFolder(int folder)
{
    struct stat status {};
    if (::fstat(folder, &status) != 0)
        return false;
    // Marked so, a folder is left as it is even by the superuser, as a file marked read-only is.
    if ((status.st_mode & 0222) == 0)
        return Refuse(SaveRefusal::FolderMarkedReadOnly, EACCES);
    // AT_EACCESS checks with the effective ids; only EACCES refuses, and other failures let the
    // save go on.
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES)
        return Refuse(SaveRefusal::FolderNotWritable, EACCES);
    return true;
}

bool SaveTarget::JudgeLinkPlace(int folder, const struct stat& link)
{
    struct stat status {};
    if (::fstat(folder, &status) != 0)
        return false;
    if (!MayFollowLinkInFolder(link.st_uid, ::geteuid(), status.st_uid, status.st_mode))
        return Refuse(SaveRefusal::PlacedInSharedFolder, EACCES);
    return true;
}

// The order decides which refusal is reported: placement in a shared folder first, then the
// read-only mark, extra names, this user's write access and last the rule on replacing another
// user's file.
bool SaveTarget::JudgeFile(const struct stat& status)
{
    struct stat folder {};
    if (::fstat(m_folder.Get(), &folder) != 0)
        return false;
    const uid_t user = ::geteuid();
    if (!MayWriteFileInFolder(status.st_uid, user, folder.st_uid, folder.st_mode))
        return Refuse(SaveRefusal::PlacedInSharedFolder, EACCES);
    if ((status.st_mode & 0222) == 0)
        return Refuse(SaveRefusal::MarkedReadOnly, EACCES);
    if (status.st_nlink > 1)
        return Refuse(SaveRefusal::HardLinked, EMLINK);
    if (::faccessat(m_folder.Get(), m_name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES)
        return Refuse(SaveRefusal::NotWritable, EACCES);
    if (!MayReplaceFileInFolder(status.st_uid, user, folder.st_uid, folder.st_mode))
        return Refuse(SaveRefusal::KeptInSharedFolder, EPERM);
    return true;
}

}  // namespace platform
