/*
 * Wraps POSIX descriptors and the calls built on them: an owning FileDescriptor, lock files taken
 * with flock, folder listings, and reads of files whose content comes from outside the program. A
 * read first goes through OpenRegularFileAt, which takes only a regular file and turns blocking
 * reads back on. Then ReadAtMost or ReadInPieces reads it, never more than maxBytes + 1 bytes. On
 * the whole-file path, buffers that held file bytes are wiped with explicit_bzero. errno is saved
 * around cleanup so that callers still see why a step failed.
 */
#include "platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/FileAccess.h"

namespace platform {

FileDescriptor::~FileDescriptor()
{
    Close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this test, self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        Close();
        m_descriptor = other.Release();
    }
    return *this;
}

int FileDescriptor::Release()
{
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

bool FileDescriptor::Close()
{
    // A closed or released descriptor counts as closed, so Close followed by the destructor closes
    // nothing twice.
    if (m_descriptor < 0)
        return true;
    // Linux frees the descriptor even when close() is interrupted: it is never retried.
    return close(Release()) == 0;
}

std::string DescriptorPath(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

int RetryFlock(int descriptor, int operation)
{
    int result;
    do {
        // Retrying on EINTR matters for blocking locks, whose wait a signal can cut short.
        result = flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

FileDescriptor LockFile(const std::string& path, mode_t mode, int operation)
{
    return LockFileAt(AT_FDCWD, path, mode, operation);
}

FileDescriptor LockFileAt(int folder, const std::string& name, mode_t mode, int operation)
{
    // A link standing in the lock's place is never followed: neither its target nor a file
    // it names that does not exist yet is any of the lock's business.
    FileDescriptor file(openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode));
    // A shared lock makes do with read access; so does an exclusive one on a lock file left by
    // another user (an administrator's tool, another user's program) that this one may only read.
    if (!file && ((operation & LOCK_SH) || errno == EACCES))
        file = FileDescriptor(openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // The folder the name lies in, for the sticky-folder check: "lock" gives ".", "/lock" gives
    // "/", and "run/app/lock" gives "run/app".
    const size_t slash = name.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    struct stat status {};
    struct stat folderStatus {};
    // The owner is taken from the opened file itself, so a file put at the name after the open is
    // not the one judged.
    if (file && (fstat(file.Get(), &status) != 0 || fstatat(folder, parent.c_str(), &folderStatus, 0) != 0 ||
                 !MayWriteFileInFolder(status.st_uid, geteuid(), folderStatus.st_uid, folderStatus.st_mode))) {
        file.Close();
        // EACCES tells the caller the file was refused, whatever fstat or fstatat reported.
        errno = EACCES;
        return file;
    }
    if (!file || RetryFlock(file.Get(), operation) == 0)
        return file;
    // Closing can overwrite errno, so flock's reason, such as EWOULDBLOCK, is kept across it.
    const int error = errno;
    file.Close();
    errno = error;
    return file;
}

FileDescriptor LockFileWithin(int folder, const std::string& name, mode_t mode, std::chrono::milliseconds limit)
{
    // flock() cannot wait with a time-out: the lock is tried again at short steps instead.
    constexpr std::chrono::milliseconds kStep(10);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // LOCK_NB makes each try return at once; only EWOULDBLOCK, meaning another holder, is
        // worth another try, and any other error returns straight away.
        FileDescriptor file = LockFileAt(folder, name, mode, LOCK_EX | LOCK_NB);
        // The deadline is checked after a try, so a limit of zero still makes one attempt.
        if (file || errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return file;
        std::this_thread::sleep_for(kStep);
    }
}

bool ListFolder(int folder, std::vector<std::string>& names)
{
    // A fresh descriptor of ".": fdopendir takes over the descriptor it is given and closedir
    // closes it, so the caller's folder stays open; this also gives a readable descriptor for one
    // opened with O_PATH.
    FileDescriptor readable(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = readable ? fdopendir(readable.Get()) : nullptr;
    if (!listing)
        return false;
    // From here the DIR owns the descriptor, and releasing it keeps it from being closed twice.
    readable.Release();
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(listing, closedir);
    names.clear();
    // readdir returns null both at the end and on error; only errno, cleared first, tells them
    // apart.
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return errno == 0;
}

bool WriteAll(int descriptor, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, since looping on it could never end.
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool ReadAll(int descriptor, std::string& text)
{
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<size_t>(got));
    }
}

namespace {

// Reads at most maxBytes + 1 bytes, so that a file that grew past the limit shows it. The
// buffer is wiped: the file may be a key container.
bool ReadAtMost(int descriptor, size_t maxBytes, std::string& content)
{
    char buffer[16384];
    bool read = true;
    while (content.size() <= maxBytes) {
        // Asks for no more than the limit leaves: with maxBytes 10 and 4 bytes read, at most 7
        // more, so a longer file stops at 11 bytes.
        const size_t wanted = std::min(sizeof(buffer), maxBytes + 1 - content.size());
        const ssize_t got = ::read(descriptor, buffer, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The end of the file counts as success; an error ends the loop with read false.
            read = got == 0;
            break;
        }
        content.append(buffer, static_cast<size_t>(got));
    }
    // errno is saved around the wipe so that the caller sees the read's reason.
    const int error = errno;
    explicit_bzero(buffer, sizeof(buffer));
    errno = error;
    return read;
}

WholeFileResult Discard(std::string& content, WholeFileResult result)
{
    const int error = errno;
    // The bytes already read are wiped before the string lets them go.
    explicit_bzero(content.data(), content.size());
    content.clear();
    errno = error;
    return result;
}

}  // namespace

WholeFileResult OpenRegularFileAt(int folder, const std::string& name, FileDescriptor& file, struct stat& info,
                                  int openFlags)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    file = FileDescriptor(openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | openFlags));
    // ENOTDIR, where a part of the path is not a folder, counts as nothing being there.
    if (!file)
        return errno == ENOENT || errno == ENOTDIR ? WholeFileResult::Missing : WholeFileResult::Unreadable;
    WholeFileResult result = WholeFileResult::Read;
    // A negative size is refused along with anything not regular, so the later cast of st_size to
    // an unsigned type cannot wrap.
    if (fstat(file.Get(), &info) != 0)
        result = WholeFileResult::Unreadable;
    else if (!S_ISREG(info.st_mode) || info.st_size < 0)
        result = WholeFileResult::NotRegular;
    // O_NONBLOCK served only the open: reads of the regular file are made blocking again, as
    // ReadAtMost and ReadInPieces expect.
    const int flags = result == WholeFileResult::Read ? fcntl(file.Get(), F_GETFL) : -1;
    if (result == WholeFileResult::Read && (flags < 0 || fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0))
        result = WholeFileResult::Unreadable;
    // Any outcome but Read leaves file closed.
    if (result != WholeFileResult::Read)
        file = FileDescriptor();
    return result;
}

WholeFileResult ReadInPieces(int descriptor, size_t maxBytes, const std::function<bool(std::string_view piece)>& take)
{
    char buffer[65536];
    // done counts the bytes handed over; the loop ends once it passes maxBytes, so TooLarge means
    // at least maxBytes + 1 bytes were read.
    for (size_t done = 0; done <= maxBytes;) {
        const ssize_t got = ::read(descriptor, buffer, std::min(sizeof(buffer), maxBytes + 1 - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return WholeFileResult::Unreadable;
        // take returning false ends the read with Read: the reader already has what it needs.
        if (got == 0 || !take(std::string_view(buffer, static_cast<size_t>(got))))
            return WholeFileResult::Read;
        done += static_cast<size_t>(got);
    }
    return WholeFileResult::TooLarge;
}

WholeFileResult OpenRegularFile(const std::string& path, FileDescriptor& file, struct stat& info, int openFlags)
{
    return OpenRegularFileAt(AT_FDCWD, path, file, info, openFlags);
}

WholeFileResult ReadWholeFile(const std::string& path, std::string& content, int openFlags, struct stat* info,
                              size_t maxBytes)
{
    return ReadWholeFileAt(AT_FDCWD, path, content, openFlags, info, maxBytes);
}

WholeFileResult ReadWholeFileAt(int folder, const std::string& name, std::string& content, int openFlags,
                                struct stat* info, size_t maxBytes)
{
    content.clear();
    FileDescriptor file;
    struct stat status {};
    if (const WholeFileResult opened = OpenRegularFileAt(folder, name, file, status, openFlags);
        opened != WholeFileResult::Read)
        return opened;
    // The size fstat reported is checked first, so a file too large on its face is never read; the
    // read limit still catches one that grows.
    if (static_cast<unsigned long long>(status.st_size) > maxBytes)
        return WholeFileResult::TooLarge;
    // Room for one byte more than the file holds: the read that finds the end moves nothing.
    content.reserve(static_cast<size_t>(status.st_size) + 1);
    if (!ReadAtMost(file.Get(), maxBytes, content))
        return Discard(content, WholeFileResult::Unreadable);
    if (content.size() > maxBytes)
        return Discard(content, WholeFileResult::TooLarge);
    if (info)
        *info = status;
    return WholeFileResult::Read;
}

}  // namespace platform
