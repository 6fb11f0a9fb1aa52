/*
 * Builds the two ways a test makes every save of one hive fail, each paired with what the
 * failure's message must name: the lock's or the hive's bare file name, then the reason.
 */
#include "testing/WriteFailures.h"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testing_support {

std::vector<WriteFailure> HiveWriteFailures(const std::string& hiveFile, rlim_t limitBytes)
{
    const std::string lock = hiveFile + ".lock";
    // The part after the last slash; with no slash, rfind gives npos, npos + 1 wraps to 0, and the
    // whole path is the name.
    const std::string lockName = lock.substr(lock.rfind('/') + 1);
    const std::string hiveName = hiveFile.substr(hiveFile.rfind('/') + 1);
    return {
        {"a dangling link at the hive's lock",
         [lock]() -> std::unique_ptr<WriteLimit> {
             std::error_code ignored;
             std::filesystem::remove(lock, ignored);
             if (symlink((lock + ".gone").c_str(), lock.c_str()) != 0)
                 ADD_FAILURE() << "cannot link " << lock;
             return nullptr;
         },
         lockName + ": Too many levels of symbolic links (1016)"},
        {"a file-size limit", [limitBytes] { return std::make_unique<WriteLimit>(limitBytes); },
         hiveName + ": File too large (1016)"},
    };
}

}  // namespace testing_support
