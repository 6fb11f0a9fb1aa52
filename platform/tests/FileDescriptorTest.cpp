#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/FileDescriptor.h"
#include "platform/Paths.h"

using platform::FileDescriptor;

TEST(FileDescriptor, WriteAllAndReadAllCarryTextLargerThanOneBuffer)
{
    const std::string path = platform::MachineRoot() + "/large";
    std::string text;
    for (int i = 0; text.size() < 100000; ++i)
        text += std::to_string(i) + '\n';

    FileDescriptor out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(out);
    ASSERT_TRUE(platform::WriteAll(out.Get(), text));
    ASSERT_TRUE(out.Close());
    EXPECT_FALSE(out.IsOpen());

    const FileDescriptor in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string read = "kept:";
    ASSERT_TRUE(platform::ReadAll(in.Get(), read));
    EXPECT_EQ(read, "kept:" + text);
}

// A reader that keeps parts of a file takes it piece by piece, up to its end, up to where it
// stops, or up to the bound, beyond which a file (or a device that never ends) is too large.
TEST(FileDescriptor, ReadInPiecesHandsOnTheFileUpToItsBound)
{
    const std::string path = platform::MachineRoot() + "/pieces";
    const std::string text(200000, 'p');
    {
        FileDescriptor out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(out && platform::WriteAll(out.Get(), text));
    }
    const struct {
        const char* name;
        const char* file;
        size_t bound;
        size_t stopAt;  // the reader wants no more once it has this much
        platform::WholeFileResult result;
        size_t taken;
    } cases[] = {
        {"a file within its bound", "pieces", text.size(), SIZE_MAX, platform::WholeFileResult::Read, text.size()},
        {"a byte over its bound", "pieces", text.size() - 1, SIZE_MAX, platform::WholeFileResult::TooLarge, text.size()},
        {"a reader that stops", "pieces", text.size(), 1, platform::WholeFileResult::Read, 65536},
        {"a device that never ends", "/dev/zero", text.size(), SIZE_MAX, platform::WholeFileResult::TooLarge,
         text.size() + 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string name = test.file[0] == '/' ? test.file : platform::MachineRoot() + "/" + test.file;
        const FileDescriptor in(open(name.c_str(), O_RDONLY | O_CLOEXEC));
        size_t taken = 0;
        EXPECT_EQ(platform::ReadInPieces(in.Get(), test.bound, [&](std::string_view piece) {
                      taken += piece.size();
                      return taken < test.stopAt;
                  }),
                  test.result);
        EXPECT_EQ(taken, test.taken);
    }
}

TEST(FileDescriptor, ReleaseAndMoveHandOwnershipOn)
{
    FileDescriptor first(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(first);
    const int descriptor = first.Get();
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), descriptor);

    const int released = second.Release();
    EXPECT_FALSE(second);
    EXPECT_EQ(fcntl(released, F_GETFD), FD_CLOEXEC);
    EXPECT_EQ(close(released), 0);
}

TEST(FileDescriptor, LockFileExcludesOthersUntilClosed)
{
    const std::string path = platform::MachineRoot() + "/store.lock";
    struct Case {
        int held;
        int wanted;
        bool granted;
    };
    const Case cases[] = {
        {LOCK_EX, LOCK_EX, false},
        {LOCK_EX, LOCK_SH, false},
        {LOCK_SH, LOCK_EX, false},
        {LOCK_SH, LOCK_SH, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.held) + " then " + std::to_string(c.wanted));
        FileDescriptor held = platform::LockFile(path, 0640, c.held);
        ASSERT_TRUE(held);
        EXPECT_EQ(static_cast<bool>(platform::LockFile(path, 0640, c.wanted | LOCK_NB)), c.granted);
        if (!c.granted) {
            EXPECT_EQ(errno, EWOULDBLOCK);
        }
        held.Close();
        EXPECT_TRUE(platform::LockFile(path, 0640, c.wanted | LOCK_NB));
    }
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u & ~umask(umask(0)));
}

TEST(FileDescriptor, LockFileInAMissingFolderSaysWhy)
{
    const FileDescriptor lock = platform::LockFile(platform::MachineRoot() + "/missing/x.lock", 0600, LOCK_EX);
    EXPECT_FALSE(lock);
    EXPECT_EQ(errno, ENOENT);
}

// A lock file that another user left behind, which this one may only read, holds nobody up:
// an exclusive lock on it is taken (and excludes others) as on one of this user's own. Run as
// the administrator, the user is played by a child that gives up its rights first.
TEST(FileDescriptor, ALockFileAnotherUserLeftReadOnlyStillLocks)
{
    char folder[] = "/tmp/kestrova-left-lock-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(chmod(folder, 0777), 0);
    const std::string path = std::string(folder) + "/HKLM.reg.lock";
    ASSERT_TRUE(FileDescriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0444)));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        const FileDescriptor lock = platform::LockFile(path, 0644, LOCK_EX);
        if (!lock)
            _exit(errno == EACCES ? 11 : 12);
        const FileDescriptor other(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        _exit(other && flock(other.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 13);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove_all(folder);
}

// In a sticky folder every user may write in, a lock file another user placed there is not
// opened, as the kernel's rule for shared folders would have it whatever the machine's
// setting: its owner could read or keep what is done with it. One of the folder's owner or of
// the locking user is taken.
TEST(FileDescriptor, ALockFileAnotherUserPlacedInASharedFolderIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's files to other users";
    const std::string folder = platform::MachineRoot() + "/shared";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    const struct {
        uid_t owner;
        bool taken;
    } cases[] = {{54321, false}, {0, true}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.owner);
        const std::string path = folder + "/store.lock";
        ASSERT_TRUE(FileDescriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)));
        ASSERT_EQ(chown(path.c_str(), item.owner, item.owner), 0);
        errno = 0;
        EXPECT_EQ(static_cast<bool>(platform::LockFile(path, 0600, LOCK_EX)), item.taken);
        if (!item.taken) {
            EXPECT_EQ(errno, EACCES);
        }
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// A file of outside origin is read whole only when it is a regular file within the limit: a
// FIFO once hung the programs in open(), and /dev/zero ran them out of memory.
TEST(ReadWholeFile, ReadsOnlyRegularFilesWithinTheLimit)
{
    using platform::WholeFileResult;
    const std::string folder = platform::MachineRoot() + "/whole";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = folder + "/text";
    FileDescriptor out(open(text.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(platform::WriteAll(out.Get(), "seven 7"));
    // Sparse: the size without the disk space.
    const std::string big = folder + "/big";
    FileDescriptor bigFile(open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(ftruncate(bigFile.Get(), static_cast<off_t>(platform::kMaxWholeFileBytes) + 1), 0);
    const std::string link = folder + "/link";
    ASSERT_EQ(symlink(text.c_str(), link.c_str()), 0);

    const struct {
        std::string path;
        int flags;
        size_t limit;
        WholeFileResult result;
        std::string content;
    } cases[] = {
        {text, 0, platform::kMaxWholeFileBytes, WholeFileResult::Read, "seven 7"},
        {text, 0, 7, WholeFileResult::Read, "seven 7"},
        {text, 0, 6, WholeFileResult::TooLarge, ""},
        {link, 0, platform::kMaxWholeFileBytes, WholeFileResult::Read, "seven 7"},
        {link, O_NOFOLLOW, platform::kMaxWholeFileBytes, WholeFileResult::Unreadable, ""},
        {folder + "/missing", 0, platform::kMaxWholeFileBytes, WholeFileResult::Missing, ""},
        {fifo, 0, platform::kMaxWholeFileBytes, WholeFileResult::NotRegular, ""},
        {"/dev/zero", 0, platform::kMaxWholeFileBytes, WholeFileResult::NotRegular, ""},
        {folder, 0, platform::kMaxWholeFileBytes, WholeFileResult::NotRegular, ""},
        {big, 0, platform::kMaxWholeFileBytes, WholeFileResult::TooLarge, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        std::string content = "old";
        struct stat info {};
        EXPECT_EQ(platform::ReadWholeFile(c.path, content, c.flags, &info, c.limit), c.result);
        EXPECT_EQ(content, c.content);
        if (c.result == WholeFileResult::Read) {
            EXPECT_TRUE(S_ISREG(info.st_mode));
        }
    }
}
