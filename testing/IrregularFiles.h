#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// One thing at a path that a reader of outside files must refuse without reading it.
struct IrregularFile {
    const char* name;
    std::function<bool()> make;  // puts it at the path, where nothing may be yet
};

// A FIFO (reading it would block), a link to /dev/zero (it never ends) and a folder.
std::vector<IrregularFile> IrregularFiles(const std::string& path);

}  // namespace testing_support
