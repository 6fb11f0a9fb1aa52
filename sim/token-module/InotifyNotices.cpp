/*
 * Drains every pending inotify event from a descriptor and passes each to a callback, stopping
 * when the descriptor reports nothing pending or fails.
 */
#include "sim/token-module/InotifyNotices.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace sim {

bool TakeInotifyNotices(int inotify, const std::function<void(const inotify_event&)>& take)
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(inotify, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN;
        if (n == 0)
            return true;
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            take(*event);
            // Each event is its fixed header followed by len bytes of name, so the next event
            // starts that far on.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace sim
