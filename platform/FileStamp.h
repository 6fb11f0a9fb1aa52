#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace platform {

// What tells one version of a file from another without reading it: a file replaced by
// rename gets a new inode, one rewritten in place new times or a new size.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    mode_t mode = 0;
    timespec modified {};
    timespec changed {};

    static FileStamp Of(const struct stat& info);
    // Called right after the stamp was taken: true when the clock that dates files has moved
    // past the file's times, so that any later change, even one in place that keeps the
    // size, gives the file another stamp. A file changed within the clock's current tick is
    // not settled yet: a second change in that tick could keep its stamp.
    bool IsSettled() const;
    bool operator==(const FileStamp& other) const;
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file at path; a missing file gives a stamp that does not exist. False,
// errno telling why, when the file cannot be looked at.
bool StampOfFile(const std::string& path, FileStamp& stamp);

}  // namespace platform
