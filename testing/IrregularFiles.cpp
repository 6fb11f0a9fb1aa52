/*
 * Gives a test three ways to put an irregular file at one path; each make lambda holds its own
 * copy of the path and returns whether the call succeeded.
 */
#include "testing/IrregularFiles.h"

#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

std::vector<IrregularFile> IrregularFiles(const std::string& path)
{
    return {
        {"a FIFO", [path] { return mkfifo(path.c_str(), 0600) == 0; }},
        {"a link to /dev/zero", [path] { return symlink("/dev/zero", path.c_str()) == 0; }},
        {"a folder", [path] { return mkdir(path.c_str(), 0700) == 0; }},
    };
}

}  // namespace testing_support
