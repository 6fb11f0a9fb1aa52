#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/FileWatch.h"
#include "platform/Paths.h"
#include "testing/ChildProcesses.h"

using platform::FileNotice;
using platform::FileWatch;

namespace {

// How many inotify instances the process holds.
int InotifyInstances()
{
    const std::vector<std::string> files = testing_support::OpenFilesOf(getpid());
    return static_cast<int>(std::count(files.begin(), files.end(), "anon_inode:inotify"));
}

std::vector<FileNotice> Taken(FileWatch& watch)
{
    std::vector<FileNotice> notices;
    watch.Take([&notices](const FileNotice& notice) { notices.push_back(notice); });
    return notices;
}

// Whether a poll of the watch's descriptors says that notices may have come, without waiting.
bool Readable(const FileWatch& watch)
{
    std::vector<pollfd> targets;
    watch.AddPollTargets(targets);
    return poll(targets.data(), targets.size(), 0) > 0;
}

std::string Folder(const std::string& name)
{
    const std::string folder = platform::MachineRoot() + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
}

void Touch(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(file) << path;
    std::fclose(file);
}

}  // namespace

// The user's instances are few and shared by all of the user's processes: every watch of the
// process shares one, which goes with the last watch. Each watch hears only of what it asked
// for, even of one folder that another watches too.
TEST(FileWatch, EveryWatchOfTheProcessSharesOneInstanceAndHearsOnlyItsOwnEvents)
{
    const int before = InotifyInstances();
    const std::string folder = Folder("watched");
    {
        FileWatch creations;
        FileWatch removals;
        ASSERT_GE(creations.Add(folder, IN_CREATE | IN_ONLYDIR), 0);
        const int removal = removals.Add(folder, IN_DELETE | IN_ONLYDIR);
        ASSERT_GE(removal, 0);
        ASSERT_GE(removals.Add(Folder("other"), IN_CREATE | IN_ONLYDIR), 0);
        EXPECT_EQ(InotifyInstances(), before + 1);

        Touch(folder + "/made");
        std::vector<FileNotice> notices = Taken(creations);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].name, "made");
        EXPECT_TRUE(notices[0].events & IN_CREATE);
        EXPECT_TRUE(Taken(removals).empty());

        ASSERT_EQ(unlink((folder + "/made").c_str()), 0);
        notices = Taken(removals);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].watch, removal);
        EXPECT_TRUE(notices[0].events & IN_DELETE);
        EXPECT_TRUE(Taken(creations).empty());
    }
    EXPECT_EQ(InotifyInstances(), before);
}

// The notices of one watch may be read off the shared instance by another's thread: the wait
// of the first still wakes.
TEST(FileWatch, NoticesThatAnotherWatchReadOffTheInstanceStillWakeTheirWait)
{
    const std::string folder = Folder("shared");
    FileWatch waiting;
    FileWatch other;
    ASSERT_GE(waiting.Add(folder, IN_CREATE | IN_ONLYDIR), 0);
    ASSERT_GE(other.Add(Folder("elsewhere"), IN_CREATE | IN_ONLYDIR), 0);
    EXPECT_FALSE(Readable(waiting));
    Touch(folder + "/made");
    EXPECT_FALSE(other.HasNotice());
    EXPECT_TRUE(Readable(waiting));
    EXPECT_TRUE(waiting.HasNotice());
    EXPECT_EQ(Taken(waiting).size(), 1u);
    EXPECT_FALSE(waiting.HasNotice());
}

// A change of the token store is several notices at once (temporaries written, renamed, the
// lock file touched): the thread that reads them off the instance wakes each other waiter once,
// not once per notice.
TEST(FileWatch, NoticesReadOffTheInstanceTogetherWakeAnotherWatchOnce)
{
    const std::string folder = Folder("busy");
    FileWatch waiting;
    FileWatch reading;
    ASSERT_GE(waiting.Add(folder, IN_CREATE | IN_ONLYDIR), 0);
    ASSERT_GE(reading.Add(folder, IN_CREATE | IN_ONLYDIR), 0);
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i)
        Touch(folder + "/made " + std::to_string(i));
    EXPECT_EQ(Taken(reading).size(), static_cast<size_t>(kFiles));
    std::vector<pollfd> targets;
    waiting.AddPollTargets(targets);
    ASSERT_EQ(targets.size(), 2u);
    // The descriptor a waiter is woken through counts the writes made to it since its last read.
    uint64_t wakes = 0;
    ASSERT_EQ(read(targets[1].fd, &wakes, sizeof(wakes)), static_cast<ssize_t>(sizeof(wakes)));
    EXPECT_EQ(wakes, 1u);
    EXPECT_EQ(Taken(waiting).size(), static_cast<size_t>(kFiles));
    EXPECT_FALSE(Readable(waiting));
}

// A folder that is moved away or removed leaves its watch on a file the path no longer names:
// the watcher hears of it, and then of the watch's end.
TEST(FileWatch, AWatchHearsThatItsFolderWentAndThatItHasEnded)
{
    const std::string folder = Folder("going");
    FileWatch watch;
    ASSERT_GE(watch.Add(folder, IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR), 0);
    std::filesystem::rename(folder, folder + ".moved");
    std::vector<FileNotice> notices = Taken(watch);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].events & IN_MOVE_SELF);

    std::filesystem::remove(folder + ".moved");
    uint32_t events = 0;
    for (const FileNotice& notice : Taken(watch))
        events |= notice.events;
    EXPECT_TRUE(events & IN_DELETE_SELF);
    EXPECT_TRUE(events & IN_IGNORED);
}

// A child forked while the parent watches would share the instance's queue of notices: it takes
// none of the parent's, and watches on an instance of its own.
TEST(FileWatch, AForkedChildTakesNoneOfItsParentsNotices)
{
    const std::string folder = Folder("parents");
    FileWatch parents;
    ASSERT_GE(parents.Add(folder, IN_CREATE | IN_ONLYDIR), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileWatch own;
        const bool watching = own.Add(Folder("childs"), IN_CREATE | IN_ONLYDIR) >= 0;
        Touch(folder + "/made by the child");
        Touch(Folder("childs") + "/own");
        const bool heard = own.HasNotice() && !parents.HasNotice();
        _exit(watching && heard ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<FileNotice> notices = Taken(parents);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "made by the child");
}

TEST(FileWatch, AWatchThatCannotBeMadeSaysWhy)
{
    FileWatch watch;
    errno = 0;
    EXPECT_EQ(watch.Add(platform::MachineRoot() + "/missing", IN_CREATE), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(watch.HasNotice());
    EXPECT_EQ(platform::WatchFailureText(EMFILE),
              "the user's inotify instances are used up (fs.inotify.max_user_instances)");
}
