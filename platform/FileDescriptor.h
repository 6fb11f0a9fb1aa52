#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace platform {

// Owns one open file descriptor and closes it when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_descriptor; }
    bool IsOpen() const { return m_descriptor >= 0; }
    explicit operator bool() const { return IsOpen(); }
    // Hands the descriptor over to the caller, who closes it from now on.
    int Release();
    // Closes it now; false, errno telling why, when closing reports a failure (such as a
    // write that did not reach the disk).
    bool Close();

private:
    int m_descriptor = -1;
};

// A name that path-based calls reach the descriptor's file or folder by, also one opened with
// O_PATH, whatever its path names by now; valid while the descriptor is open.
std::string DescriptorPath(int descriptor);

// flock() that carries on when a signal interrupts the wait; 0, or -1 with errno set.
int RetryFlock(int descriptor, int operation);

// Opens the lock file, creating it with that mode, and takes the lock (LOCK_EX or LOCK_SH);
// the lock lasts as long as the descriptor, and goes also when the process dies. A shared lock
// makes do with read access, and so does a lock file that another user left read-only to this
// one. A link at the path is refused, not followed, and so is a lock file that another user
// placed in a shared folder (MayWriteFileInFolder). Not open, errno telling why, when either
// step fails.
FileDescriptor LockFile(const std::string& path, mode_t mode, int operation);
// As LockFile, for the name in a folder held open (AT_FDCWD for the working folder).
FileDescriptor LockFileAt(int folder, const std::string& name, mode_t mode, int operation);
// As LockFileAt with LOCK_EX, waiting at most limit for another holder to let go; not open
// with errno EWOULDBLOCK when it held the lock all that time.
FileDescriptor LockFileWithin(int folder, const std::string& name, mode_t mode, std::chrono::milliseconds limit);

// The names in the folder held open (by any descriptor of it, one opened with O_PATH too),
// without "." and ".."; false, errno telling why, where it cannot be read.
bool ListFolder(int folder, std::vector<std::string>& names);

// Writes all of the text, carrying on after short writes and interruptions.
bool WriteAll(int descriptor, const std::string& text);
// Reads up to the end of the file, appending to text.
bool ReadAll(int descriptor, std::string& text);

// Hives, certificates and key containers are kilobytes; a file of outside origin larger than
// this is damage (or an attack on the reader's memory), never something to read whole.
constexpr size_t kMaxWholeFileBytes = size_t{64} << 20;

enum class WholeFileResult {
    Read,
    Missing,     // nothing at the path
    Unreadable,  // opening or reading failed; errno tells why
    NotRegular,  // a folder, FIFO, device or socket
    TooLarge,    // larger than the limit asked for
};

// Reads the whole of a regular file into content, for every file whose content comes from
// outside the program. A FIFO or device at the path neither blocks the open nor feeds an
// endless read; a file growing while it is read never passes maxBytes. openFlags adds flags
// such as O_NOFOLLOW; info, when given, receives the identity of the file actually read.
WholeFileResult ReadWholeFile(const std::string& path, std::string& content, int openFlags = 0,
                              struct stat* info = nullptr, size_t maxBytes = kMaxWholeFileBytes);
// As ReadWholeFile, for the name in a folder held open.
WholeFileResult ReadWholeFileAt(int folder, const std::string& name, std::string& content, int openFlags = 0,
                                struct stat* info = nullptr, size_t maxBytes = kMaxWholeFileBytes);

// Reads an open file from where it stands in pieces, handing each to take, up to its end or
// until take returns false; never more than maxBytes + 1 bytes, so that a file larger than
// maxBytes shows it. For a reader that keeps only what it needs of a file however large the
// file is: Read, TooLarge, or Unreadable with errno telling why.
WholeFileResult ReadInPieces(int descriptor, size_t maxBytes, const std::function<bool(std::string_view piece)>& take);

// The first step of ReadWholeFile, for a reader that takes only parts of the file: opens a
// regular file for blocking reads, with its identity in info. Read when it is open; Missing,
// Unreadable or NotRegular (a FIFO or device neither blocks the open nor is taken) otherwise.
WholeFileResult OpenRegularFile(const std::string& path, FileDescriptor& file, struct stat& info, int openFlags = 0);
// As OpenRegularFile, for the name in a folder held open.
WholeFileResult OpenRegularFileAt(int folder, const std::string& name, FileDescriptor& file, struct stat& info,
                                  int openFlags = 0);

}  // namespace platform
