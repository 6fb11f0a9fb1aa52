#include "platform/RegistryMoment.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

struct MomentState {
    int depth = 0;
    // A moment reads a hive or two: a list is the cheapest set.
    std::vector<const void*> looked;
};
thread_local MomentState t_moment;

}  // namespace

RegistryMoment::RegistryMoment()
{
    ++t_moment.depth;
}

RegistryMoment::~RegistryMoment()
{
    if (--t_moment.depth == 0)
        t_moment.looked.clear();
}

bool RegistryMoment::Looked(const void* hive)
{
    return std::find(t_moment.looked.begin(), t_moment.looked.end(), hive) != t_moment.looked.end();
}

void RegistryMoment::NoteLooked(const void* hive)
{
    if (t_moment.depth > 0 && !Looked(hive))
        t_moment.looked.push_back(hive);
}

}  // namespace platform
