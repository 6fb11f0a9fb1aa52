/*
 * Builds file stamps from stat results, compares them field by field, and judges whether a file's
 * times have fallen behind the coarse real-time clock. StampOfFile resets the stamp before
 * looking, so a missing path (ENOENT or ENOTDIR) returns true with a stamp that does not exist,
 * while any other stat failure returns false.
 */
#include "platform/FileStamp.h"

#include <cerrno>

namespace platform {

FileStamp FileStamp::Of(const struct stat& info)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.mode = info.st_mode;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

namespace {

bool Earlier(const timespec& a, const timespec& b)
{
    // Seconds decide first and nanoseconds only on a tie: (5 s, 900 ns) is earlier than (6 s, 0
    // ns).
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

bool FileStamp::IsSettled() const
{
    // File times come from the coarse clock (or lie past it), so it is the one to compare.
    timespec now {};
    // Both times must be strictly earlier than now, so a time equal to the current tick is not
    // settled; a failed clock read also counts as not settled.
    return exists && clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && Earlier(modified, now) && Earlier(changed, now);
}

bool FileStamp::operator==(const FileStamp& other) const
{
    if (exists != other.exists)
        return false;
    // The exists flags already agree here, so two missing files are equal whatever else their
    // stamps hold.
    return !exists || (device == other.device && inode == other.inode && size == other.size && mode == other.mode &&
                       modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
                       changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec);
}

bool StampOfFile(const std::string& path, FileStamp& stamp)
{
    struct stat info {};
    stamp = FileStamp {};
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    stamp = FileStamp::Of(info);
    return true;
}

}  // namespace platform
