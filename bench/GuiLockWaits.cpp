/*
 * Times the waits of one marked thread by defining pthread lock, condition-wait and flock entry
 * points with C linkage that forward to the next definition found through dlsym(RTLD_NEXT).
 * MarkGuiThread records the thread, Arm clears the records and starts timing, and Disarm stops it
 * and turns the stored nanoseconds into milliseconds with a kind and a demangled caller name.
 * While armed, a lock on the marked thread is first tried without blocking and timed only when
 * that try fails; a condition wait is always timed. Only the longest lock wait and longest
 * condition wait are kept, in atomics any thread may update.
 */
#include "bench/GuiLockWaits.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/file.h>
#include <time.h>

namespace gui_lock_waits {

namespace {

// kNone stands for condition waits and for no lock wait yet; KindName turns it into an empty
// string.
enum Kind { kNone, kMutex, kRwlock, kFlock };

std::atomic<bool> g_armed{false};
std::atomic<pthread_t> g_gui{0};
// Longest waits in steady_clock nanoseconds; the kind and caller belong to the lock wait.
std::atomic<int64_t> g_longestLock{0};
std::atomic<int> g_longestKind{kNone};
std::atomic<int64_t> g_longestCondition{0};
std::atomic<void*> g_longestCaller{nullptr};

bool Timed()
{
    return g_armed.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), g_gui.load(std::memory_order_relaxed));
}

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The compare-exchange loop keeps the larger value when threads race; on failure it reloads seen.
// Example: longest 3000, waited 5000 stores 5000 and records kind and caller; waited 2000 leaves
// all as it is. A tie also replaces kind and caller.
void Keep(std::atomic<int64_t>& longest, int64_t waited, Kind kind, void* caller)
{
    int64_t seen = longest.load();
    while (waited > seen && !longest.compare_exchange_weak(seen, waited)) {
    }
    if (kind != kNone && waited >= seen) {
        g_longestKind = kind;
        g_longestCaller = caller;
    }
}

// The function around an address, demangled; the library's name when it exports none.
std::string NameOf(void* address)
{
    Dl_info info {};
    // A null address, or one in no loaded object, gives an empty name.
    if (!address || !dladdr(address, &info))
        return {};
    if (!info.dli_sname)
        return info.dli_fname ? info.dli_fname : "";
    int status = 0;
    // The buffer is allocated by the demangler; when demangling fails, as for C symbols, the raw
    // symbol is kept.
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    return name;
}

// The C library's own function: looked up once, on first use (other libraries lock before the
// benchmark's own start-up code runs).
template <typename Function>
Function Real(std::atomic<Function>& cached, const char* name)
{
    Function function = cached.load(std::memory_order_acquire);
    // Two threads may both look the function up on first use; both store the same pointer.
    if (!function) {
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cached.store(function, std::memory_order_release);
    }
    return function;
}

// Runs a lock: at once when the try gets it, else timed while it waits. caller: the return
// address of the lock function, which tells whose lock it was.
template <typename Try, typename Wait>
int TimedLock(Kind kind, void* caller, Try attempt, Wait wait)
{
    // Off the marked thread, or while disarmed, the blocking call is made directly, without a try.
    if (!Timed())
        return wait();
    const int tried = attempt();
    // The pthread trylocks and flock with LOCK_NB return 0 when they got the lock; any other value
    // means it was held.
    if (tried == 0)
        return 0;
    // The time covers only the blocking call, not the failed try.
    const int64_t start = Now();
    const int result = wait();
    Keep(g_longestLock, Now() - start, kind, caller);
    return result;
}

template <typename Wait>
int TimedCondition(Wait wait)
{
    // No try here: a condition wait on the marked thread is timed however soon it is woken.
    if (!Timed())
        return wait();
    const int64_t start = Now();
    const int result = wait();
    Keep(g_longestCondition, Now() - start, kNone, nullptr);
    return result;
}

using MutexCall = int (*)(pthread_mutex_t*);
using RwlockCall = int (*)(pthread_rwlock_t*);
using FlockCall = int (*)(int, int);
using CondWait = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedWait = int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*);
using CondClockWait = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);

// One cached pointer per entry point, filled by Real on its first call.
std::atomic<MutexCall> g_mutexLock{nullptr};
std::atomic<MutexCall> g_mutexTry{nullptr};
std::atomic<RwlockCall> g_readLock{nullptr};
std::atomic<RwlockCall> g_readTry{nullptr};
std::atomic<RwlockCall> g_writeLock{nullptr};
std::atomic<RwlockCall> g_writeTry{nullptr};
std::atomic<FlockCall> g_flock{nullptr};
std::atomic<CondWait> g_condWait{nullptr};
std::atomic<CondTimedWait> g_condTimedWait{nullptr};
std::atomic<CondClockWait> g_condClockWait{nullptr};

const char* KindName(int kind)
{
    switch (kind) {
    case kMutex:
        return "mutex";
    case kRwlock:
        return "rwlock";
    case kFlock:
        return "flock";
    default:
        return "";
    }
}

}  // namespace

void MarkGuiThread()
{
    // A later call replaces the thread; only one thread is timed at a time.
    g_gui = pthread_self();
}

void Arm()
{
    g_longestLock = 0;
    g_longestKind = kNone;
    g_longestCaller = nullptr;
    g_longestCondition = 0;
    g_armed = true;
}

Longest Disarm()
{
    // A wait that passed the Timed() check before this store may still record after the values are
    // read; the next Arm clears it.
    g_armed = false;
    Longest longest;
    // Nanoseconds to milliseconds: 1,500,000 gives 1.5.
    longest.lockMilliseconds = static_cast<double>(g_longestLock.load()) / 1e6;
    longest.lockKind = KindName(g_longestKind.load());
    longest.lockCaller = NameOf(g_longestCaller.load());
    longest.conditionMilliseconds = static_cast<double>(g_longestCondition.load()) / 1e6;
    return longest;
}

}  // namespace gui_lock_waits

using namespace gui_lock_waits;

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    // __builtin_return_address(0) is an address inside the function that called the lock; NameOf
    // later turns it into that function's name.
    return TimedLock(
        kMutex, __builtin_return_address(0), [&] { return Real(g_mutexTry, "pthread_mutex_trylock")(mutex); },
        [&] { return Real(g_mutexLock, "pthread_mutex_lock")(mutex); });
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    return TimedLock(
        kRwlock, __builtin_return_address(0), [&] { return Real(g_readTry, "pthread_rwlock_tryrdlock")(lock); },
        [&] { return Real(g_readLock, "pthread_rwlock_rdlock")(lock); });
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    return TimedLock(
        kRwlock, __builtin_return_address(0), [&] { return Real(g_writeTry, "pthread_rwlock_trywrlock")(lock); },
        [&] { return Real(g_writeLock, "pthread_rwlock_wrlock")(lock); });
}

int flock(int descriptor, int operation)
{
    // Looked up before the check because the pass-through call needs it too.
    const FlockCall real = Real(g_flock, "flock");
    // Unlocks and non-blocking requests go straight through. A blocking LOCK_EX is first tried as
    // LOCK_EX | LOCK_NB; when that returns -1, the plain call is timed.
    if ((operation & (LOCK_NB | LOCK_UN)) != 0)
        return real(descriptor, operation);
    return TimedLock(
        kFlock, __builtin_return_address(0), [&] { return real(descriptor, operation | LOCK_NB); }, [&] { return real(descriptor, operation); });
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    return TimedCondition([&] { return Real(g_condWait, "pthread_cond_wait")(condition, mutex); });
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* until)
{
    return TimedCondition([&] { return Real(g_condTimedWait, "pthread_cond_timedwait")(condition, mutex, until); });
}

int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* until)
{
    return TimedCondition(
        [&] { return Real(g_condClockWait, "pthread_cond_clockwait")(condition, mutex, clock, until); });
}

}  // extern "C"
