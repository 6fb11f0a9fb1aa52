#pragma once

#include <sys/resource.h>

namespace testing_support {

// While it lives, every write that would make a file of this process larger than the limit
// fails with EFBIG, as on a full disk, without a real device: a file written through a
// temporary and a rename must fail on its writes, never by replacing a device node.
class WriteLimit {
public:
    explicit WriteLimit(rlim_t bytes);
    ~WriteLimit();
    WriteLimit(const WriteLimit&) = delete;
    WriteLimit& operator=(const WriteLimit&) = delete;

private:
    struct rlimit m_before {};
    void (*m_handler)(int) = nullptr;
};

}  // namespace testing_support
