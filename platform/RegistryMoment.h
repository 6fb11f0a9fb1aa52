#pragma once

namespace platform {

// While one lives on a thread, each hive the thread reads is looked at on disk once: a piece of
// work that reads many values in a row (the handling of one token event, a token's PIN records)
// reads them all as the hive stood at the first, at the cost of one look instead of two for each
// value. A change another program makes meanwhile is read at the next moment. Moments nest: the
// outermost one counts.
class RegistryMoment {
public:
    RegistryMoment();
    ~RegistryMoment();
    RegistryMoment(const RegistryMoment&) = delete;
    RegistryMoment& operator=(const RegistryMoment&) = delete;

    // Whether the thread's moment has looked at that hive already; false outside a moment.
    static bool Looked(const void* hive);
    // The thread's moment has looked at that hive; nothing outside a moment.
    static void NoteLooked(const void* hive);
};

}  // namespace platform
