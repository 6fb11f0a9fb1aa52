#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "testing/WriteLimit.h"

namespace testing_support {

// One way to make every save of a hive fail. force sets it up; a limit it returns lasts as long
// as that object. why is what a message about the failure must name.
struct WriteFailure {
    std::string name;
    std::function<std::unique_ptr<WriteLimit>()> force;
    std::string why;
};

// A dangling link at the hive's lock, and a file-size limit of limitBytes: lower than the hive,
// higher than a message written while it lasts (standard error is a file while it is captured).
std::vector<WriteFailure> HiveWriteFailures(const std::string& hiveFile, rlim_t limitBytes);

}  // namespace testing_support
