#pragma once

#include <functional>

struct inotify_event;

namespace sim {

// Reads every notice pending on a non-blocking inotify descriptor and hands each to take.
// False when the descriptor cannot be read any more (anything but "nothing pending").
bool TakeInotifyNotices(int inotify, const std::function<void(const inotify_event&)>& take);

}  // namespace sim
