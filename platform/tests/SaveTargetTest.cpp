/*
 * Checks how SaveTarget turns a path into a held folder descriptor plus a final name, through Find
 * for any entry and FindFolder for folders. The first test runs only as the superuser and builds a
 * fresh tree for each table case, using symbolic links owned by another user and a sticky folder
 * everyone may write in. It then checks the found entry's inode, the errno left on failure, and
 * whether a link was refused. The second test shows that a folder, once found, stays the one used
 * even after another folder takes its path.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/Paths.h"
#include "platform/SaveTarget.h"

namespace {

namespace fs = std::filesystem;
using platform::FileDescriptor;
using platform::SaveTarget;

// A user of this machine other than the one the tests run as.
constexpr uid_t kOtherUser = 54321;

// Returns 0 when the path cannot be stat'ed, so a missing expected entry never matches a found
// inode.
ino_t InodeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Each link on the way is followed only where its maker may lend its follower's rights to what
// it leads to, and in a sticky folder everyone may write in only where the follower or the
// folder's owner made it; what is found is held in the folder that holds it (a folder found as
// one is held itself).
TEST(SaveTarget, FindsThroughTheLinksItsRuleAllowsOnly)
{
    // Handing links to another owner with lchown needs superuser rights, so the test is skipped
    // for any other user.
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can make links as other users here";
    const std::string base = platform::MachineRoot() + "/walk";
    const std::string shared = base + "/shared";
    // lchown changes the owner of the link itself, not of what it points to; the link's owner is
    // what the rule checks.
    const auto give = [](const std::string& path) { return lchown(path.c_str(), kOtherUser, kOtherUser) == 0; };
    // create_symlink throws on failure, so this returns true only so it can chain with && in the
    // make steps.
    const auto link = [](const std::string& target, const std::string& path) {
        fs::create_symlink(target, path);
        return true;
    };
    // Member-function pointers let a single table drive both Find and FindFolder.
    const auto file = &SaveTarget::Find;
    const auto folder = &SaveTarget::FindFolder;
    const struct {
        const char* name;
        std::function<bool()> make;
        const char* path;  // below the folder
        bool (SaveTarget::*find)(int, const std::string&);
        const char* found;  // what it finds there; null where it finds nothing
        // The errno expected when nothing is found; it is ignored when found is set.
        int error;
        // Whether the search must report that it refused a link, as opposed to failing for another
        // reason.
        bool linkRefused;
    } cases[] = {
        {"a file", [] { return true; }, "file", file, "file", 0, false},
        {"a folder", [] { return true; }, "folder", file, "folder", 0, false},
        {"the user's own link", [&] { return link(base + "/file", base + "/link"); }, "link", file, "file", 0, false},
        {"the user's own relative link to a folder on the way", [&] { return link("folder", base + "/link"); },
         "link/inner", file, "folder/inner", 0, false},
        {"another user's link to the superuser's file",
         [&] { return link(base + "/file", base + "/link") && give(base + "/link"); }, "link", file, nullptr, EACCES,
         true},
        {"another user's link to his own file",
         [&] { return link(base + "/file", base + "/link") && give(base + "/link") && give(base + "/file"); }, "link",
         file, "file", 0, false},
        {"another user's link to a folder on the way",
         [&] { return link(base + "/folder", base + "/link") && give(base + "/link"); }, "link/inner", file, nullptr,
         EACCES, true},
        {"the user's link to another user's link to the superuser's file",
         [&] { return link(base + "/file", base + "/theirs") && give(base + "/theirs") && link("theirs", base + "/link"); },
         "link", file, nullptr, EACCES, true},
        {"a link that leads to nothing", [&] { return link(base + "/none", base + "/link"); }, "link", file, nullptr,
         ENOENT, false},
        {"links that lead to each other",
         [&] { return link(base + "/second", base + "/link") && link(base + "/link", base + "/second"); }, "link", file,
         nullptr, ELOOP, false},
        {"a missing part", [] { return true; }, "none/file", file, nullptr, ENOENT, false},
        {"a file on the way", [] { return true; }, "file/inner", file, nullptr, ENOTDIR, false},
        {"the user's own link in a sticky folder everyone may write in",
         [&] { return link(base + "/file", shared + "/link"); }, "shared/link", file, "file", 0, false},
        {"another user's link to his own file in a sticky folder everyone may write in",
         [&] { return link(base + "/file", shared + "/link") && give(shared + "/link") && give(base + "/file"); },
         "shared/link", file, nullptr, EACCES, true},
        {"another user's link to his own folder on the way, in a sticky folder everyone may write in",
         [&] { return link(base + "/folder", shared + "/link") && give(shared + "/link") && give(base + "/folder"); },
         "shared/link/inner", file, nullptr, EACCES, true},
        {"the link of the sticky folder's owner to his own file",
         [&] {
             // Here the sticky folder itself belongs to the link's owner, so that owner's link
             // inside it is followed.
             return link(base + "/file", shared + "/link") && give(shared + "/link") && give(shared)
                 && give(base + "/file");
         },
         "shared/link", file, "file", 0, false},
        {"another user's file in a sticky folder everyone may write in, which reading takes as it is",
         [&] { return fs::copy_file(base + "/file", shared + "/theirs") && give(shared + "/theirs"); },
         "shared/theirs", file, "shared/theirs", 0, false},
        {"a folder, as a folder", [] { return true; }, "folder", folder, "folder", 0, false},
        {"the user's own link to a folder, as a folder", [&] { return link(base + "/folder", base + "/link"); }, "link",
         folder, "folder", 0, false},
        {"another user's link to his own folder in a sticky folder everyone may write in, as a folder",
         [&] { return link(base + "/folder", shared + "/link") && give(shared + "/link") && give(base + "/folder"); },
         "shared/link", folder, nullptr, EACCES, true},
        {"a file, as a folder", [] { return true; }, "file", folder, nullptr, ENOTDIR, false},
        {"a missing folder, as a folder", [] { return true; }, "none", folder, nullptr, ENOENT, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a fresh tree: 'file' holding 'first', 'folder/inner', and 'shared' with
        // mode 01777.
        fs::create_directories(base + "/folder");
        fs::create_directories(shared);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        {
            // The inner scope closes both descriptors before the case makes its links.
            FileDescriptor written(::open((base + "/file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_TRUE(written && platform::WriteAll(written.Get(), "first"));
            FileDescriptor inner(::open((base + "/folder/inner").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_TRUE(inner);
        }
        ASSERT_TRUE(test.make());
        SaveTarget found;
        // errno is cleared so that a value left by earlier calls cannot pass for the expected
        // error.
        errno = 0;
        // The search starts from the current directory, and its result must be true exactly where
        // the case expects something to be found.
        EXPECT_EQ((found.*test.find)(AT_FDCWD, base + "/" + test.path), test.found != nullptr);
        EXPECT_EQ(found.LinkRefused(), test.linkRefused);
        if (test.found) {
            struct stat status {};
            // Not following a final link here checks that the held folder and name point at the
            // resolved entry itself, so a followed link must show its target's inode.
            ASSERT_EQ(::fstatat(found.Folder(), found.Name().c_str(), &status, AT_SYMLINK_NOFOLLOW), 0);
            EXPECT_EQ(status.st_ino, InodeOf(base + "/" + test.found));
        } else {
            EXPECT_EQ(errno, test.error);
        }
        // Removing the tree undoes the links and ownership changes before the next case.
        fs::remove_all(base);
    }
}

TEST(SaveTarget, AFolderFoundStaysWhatIsUsed)
{
    const std::string base = platform::MachineRoot() + "/held";
    fs::create_directories(base + "/folder");
    SaveTarget found;
    ASSERT_TRUE(found.FindFolder(AT_FDCWD, base + "/folder"));
    // Another folder, with a file, put in its place.
    fs::rename(base + "/folder", base + "/moved");
    fs::create_directories(base + "/folder");
    {
        FileDescriptor file(::open((base + "/folder/planted").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
    }
    {
        // DescriptorPath gives a path through the held descriptor, so the write goes to the folder
        // as it was when found.
        const std::string written = platform::DescriptorPath(found.Folder()) + "/written";
        FileDescriptor file(::open(written.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
    }
    // The write lands in the moved folder, and the planted file is not visible through the held
    // one.
    EXPECT_TRUE(fs::exists(base + "/moved/written"));
    EXPECT_FALSE(fs::exists(base + "/folder/written"));
    EXPECT_FALSE(fs::exists(platform::DescriptorPath(found.Folder()) + "/planted"));
    fs::remove_all(base);
}

}  // namespace
