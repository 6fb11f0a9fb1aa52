// A token module that forwards to the module named by KESTROVA_HOLD_TARGET, counts every call
// that passes through it, and can hold a call until the test lets it go, as a slow card or a stuck
// driver would. The test reaches the control entries through dlopen(RTLD_NOLOAD) on this file. A
// program under test that runs in a process of its own is set up through the environment instead:
//   KESTROVA_HOLD_SLOT_EVENTS  every slot-event wait is held until released;
//   KESTROVA_HOLD_QUIET_SLOTS  every slot-event wait sees no change and ends only when the module
//                              is finalised, as over readers that nothing happens to;
//   KESTROVA_HOLD_EVERY        every call of that name ("C_GetTokenInfo") is held until released,
//                              as a card that stopped answering holds each caller;
//   KESTROVA_HOLD_LOGOUT_MS    every C_Logout waits that many milliseconds first, as a card's
//                              logout through PC/SC may, or until released;
//   KESTROVA_HOLD_LOG          the file where each C_Login's return, each C_Logout's start and
//                              return, each C_Finalize and each call held are written down, a line
//                              each, in the order they come, and a finalisation that began while
//                              another call (but a slot-event wait, which only finalisation ends)
//                              was inside.
// A module whose code or state goes while a call is inside it crashes that call: this one, unloaded
// or destroyed by the process's end with a call inside, says so and aborts at once.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace {

const char kSlotEventWait[] = "C_WaitForSlotEvent";

// One entry of the function list: its name and how many of its calls are inside right now.
struct EntryCount {
    const char* name = nullptr;
    int inside = 0;
};

pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_changed;
// The one call that is held next (once), and the one held every time.
std::string g_holdNext;
std::string g_holdEvery;
// Every slot-event wait blocks until released, whatever finalisation does.
bool g_holdSlotEvents = false;
// Every slot-event wait ends only at C_Finalize.
bool g_quietSlots = false;
bool g_finalised = false;
// Every C_Logout waits this long first, unless released sooner.
long g_logoutMilliseconds = 0;
bool g_held = false;
bool g_released = false;
// The calls that have come through this module's entries and not yet returned, and all so far.
int g_inside = 0;
unsigned long g_calls = 0;
std::vector<EntryCount*> g_entries;
CK_FUNCTION_LIST g_list;
CK_FUNCTION_LIST_PTR g_target;

// The hold's timed waits run on the monotonic clock: a clock set meanwhile changes nothing.
__attribute__((constructor)) void SetUpClock()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&g_changed, &attributes);
    pthread_condattr_destroy(&attributes);
}

void Note(const std::string& what)
{
    const char* path = getenv("KESTROVA_HOLD_LOG");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string line = what + "\n";
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

__attribute__((destructor)) void Unloaded()
{
    pthread_mutex_lock(&g_mutex);
    const int inside = g_inside;
    pthread_mutex_unlock(&g_mutex);
    if (inside) {
        Note("unloaded with a call inside");
        fprintf(stderr, "The holding token module was unloaded with %d call(s) inside it.\n", inside);
        abort();
    }
}

timespec After(long milliseconds)
{
    timespec at {};
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += milliseconds / 1000;
    at.tv_nsec += (milliseconds % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

// The calls inside but the slot-event waits, by name; under the mutex.
std::string CallsInsideButWaits()
{
    std::string names;
    for (const EntryCount* entry : g_entries) {
        if (std::strcmp(entry->name, kSlotEventWait) == 0)
            continue;
        for (int i = 0; i < entry->inside; ++i)
            names += (names.empty() ? "" : ", ") + std::string(entry->name);
    }
    return names;
}

// Whether this call is to be held; under the mutex. A hold of the next call goes with it.
bool HoldsThis(const char* name)
{
    if (g_holdNext == name) {
        g_holdNext.clear();
        return true;
    }
    return g_holdEvery == name || (g_holdSlotEvents && std::strcmp(name, kSlotEventWait) == 0);
}

// Counts the caller inside and holds it when it is to be held, until released or for the time
// given (0: until released). True when held.
bool Enter(EntryCount& entry, long milliseconds = 0, bool delayed = false)
{
    pthread_mutex_lock(&g_mutex);
    ++g_inside;
    ++entry.inside;
    ++g_calls;
    const bool hold = delayed || HoldsThis(entry.name);
    if (hold) {
        Note(std::string("held ") + entry.name);
        g_held = true;
        pthread_cond_broadcast(&g_changed);
        const timespec until = After(milliseconds);
        int waited = 0;
        while (!g_released && waited != ETIMEDOUT)
            waited = milliseconds ? pthread_cond_timedwait(&g_changed, &g_mutex, &until)
                                  : pthread_cond_wait(&g_changed, &g_mutex);
    }
    pthread_mutex_unlock(&g_mutex);
    return hold;
}

CK_RV Leave(EntryCount& entry, CK_RV rv)
{
    pthread_mutex_lock(&g_mutex);
    --g_inside;
    --entry.inside;
    pthread_mutex_unlock(&g_mutex);
    return rv;
}

template <typename Entry, Entry CK_FUNCTION_LIST::*Member>
struct CGate;

template <typename... Args, CK_RV (*CK_FUNCTION_LIST::*Member)(Args...)>
struct CGate<CK_RV (*)(Args...), Member> {
    static inline EntryCount count;

    static CK_RV Counted(Args... args)
    {
        Enter(count);
        return Leave(count, (g_target->*Member)(args...));
    }
};

#define KESTROVA_GATE(name) CGate<decltype(CK_FUNCTION_LIST::name), &CK_FUNCTION_LIST::name>
#define KESTROVA_COUNT(name) KESTROVA_GATE(name)::count

CK_RV HoldingInitialize(CK_VOID_PTR args)
{
    pthread_mutex_lock(&g_mutex);
    g_finalised = false;
    pthread_mutex_unlock(&g_mutex);
    EntryCount& count = KESTROVA_COUNT(C_Initialize);
    Enter(count);
    return Leave(count, g_target->C_Initialize(args));
}

CK_RV HoldingFinalize(CK_VOID_PTR reserved)
{
    EntryCount& count = KESTROVA_COUNT(C_Finalize);
    pthread_mutex_lock(&g_mutex);
    const std::string others = CallsInsideButWaits();
    pthread_mutex_unlock(&g_mutex);
    if (!others.empty())
        Note("C_Finalize entered with a call inside: " + others);
    Note("C_Finalize");
    Enter(count);
    pthread_mutex_lock(&g_mutex);
    g_finalised = true;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
    return Leave(count, g_target->C_Finalize(reserved));
}

CK_RV HoldingWaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved)
{
    EntryCount& count = KESTROVA_COUNT(C_WaitForSlotEvent);
    if (Enter(count))
        return Leave(count, CKR_CRYPTOKI_NOT_INITIALIZED);
    pthread_mutex_lock(&g_mutex);
    const bool quiet = g_quietSlots;
    while (quiet && !g_finalised)
        pthread_cond_wait(&g_changed, &g_mutex);
    pthread_mutex_unlock(&g_mutex);
    if (quiet)
        return Leave(count, CKR_CRYPTOKI_NOT_INITIALIZED);
    return Leave(count, g_target->C_WaitForSlotEvent(flags, slot, reserved));
}

CK_RV HoldingLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    EntryCount& count = KESTROVA_COUNT(C_Login);
    Enter(count);
    const CK_RV rv = g_target->C_Login(session, user, pin, length);
    Note("C_Login returned");
    return Leave(count, rv);
}

CK_RV HoldingLogout(CK_SESSION_HANDLE session)
{
    EntryCount& count = KESTROVA_COUNT(C_Logout);
    pthread_mutex_lock(&g_mutex);
    // A delay set from the environment holds every logout; one armed by a test, the next.
    const long milliseconds = g_logoutMilliseconds;
    pthread_mutex_unlock(&g_mutex);
    Note("C_Logout begun");
    Enter(count, milliseconds, milliseconds > 0);
    const CK_RV rv = g_target->C_Logout(session);
    Note("C_Logout returned");
    return Leave(count, rv);
}

// Every entry the target has is counted; a few have more to do.
template <typename Entry>
void Route(Entry& entry, Entry own, EntryCount& count, const char* name)
{
    if (entry)
        entry = own;
    count.name = name;
    g_entries.push_back(&count);
}

#define KESTROVA_ROUTE_AS(name, own) Route(g_list.name, own, KESTROVA_COUNT(name), #name)
#define KESTROVA_ROUTE(name) KESTROVA_ROUTE_AS(name, KESTROVA_GATE(name)::Counted)

void FillList()
{
    g_list = *g_target;
    KESTROVA_ROUTE_AS(C_Initialize, HoldingInitialize);
    KESTROVA_ROUTE_AS(C_Finalize, HoldingFinalize);
    KESTROVA_ROUTE(C_GetInfo);
    KESTROVA_ROUTE(C_GetSlotList);
    KESTROVA_ROUTE(C_GetSlotInfo);
    KESTROVA_ROUTE(C_GetTokenInfo);
    KESTROVA_ROUTE(C_GetMechanismList);
    KESTROVA_ROUTE(C_GetMechanismInfo);
    KESTROVA_ROUTE(C_InitToken);
    KESTROVA_ROUTE(C_InitPIN);
    KESTROVA_ROUTE(C_SetPIN);
    KESTROVA_ROUTE(C_OpenSession);
    KESTROVA_ROUTE(C_CloseSession);
    KESTROVA_ROUTE(C_CloseAllSessions);
    KESTROVA_ROUTE(C_GetSessionInfo);
    KESTROVA_ROUTE(C_GetOperationState);
    KESTROVA_ROUTE(C_SetOperationState);
    KESTROVA_ROUTE_AS(C_Login, HoldingLogin);
    KESTROVA_ROUTE_AS(C_Logout, HoldingLogout);
    KESTROVA_ROUTE(C_CreateObject);
    KESTROVA_ROUTE(C_CopyObject);
    KESTROVA_ROUTE(C_DestroyObject);
    KESTROVA_ROUTE(C_GetObjectSize);
    KESTROVA_ROUTE(C_GetAttributeValue);
    KESTROVA_ROUTE(C_SetAttributeValue);
    KESTROVA_ROUTE(C_FindObjectsInit);
    KESTROVA_ROUTE(C_FindObjects);
    KESTROVA_ROUTE(C_FindObjectsFinal);
    KESTROVA_ROUTE(C_EncryptInit);
    KESTROVA_ROUTE(C_Encrypt);
    KESTROVA_ROUTE(C_EncryptUpdate);
    KESTROVA_ROUTE(C_EncryptFinal);
    KESTROVA_ROUTE(C_DecryptInit);
    KESTROVA_ROUTE(C_Decrypt);
    KESTROVA_ROUTE(C_DecryptUpdate);
    KESTROVA_ROUTE(C_DecryptFinal);
    KESTROVA_ROUTE(C_DigestInit);
    KESTROVA_ROUTE(C_Digest);
    KESTROVA_ROUTE(C_DigestUpdate);
    KESTROVA_ROUTE(C_DigestKey);
    KESTROVA_ROUTE(C_DigestFinal);
    KESTROVA_ROUTE(C_SignInit);
    KESTROVA_ROUTE(C_Sign);
    KESTROVA_ROUTE(C_SignUpdate);
    KESTROVA_ROUTE(C_SignFinal);
    KESTROVA_ROUTE(C_SignRecoverInit);
    KESTROVA_ROUTE(C_SignRecover);
    KESTROVA_ROUTE(C_VerifyInit);
    KESTROVA_ROUTE(C_Verify);
    KESTROVA_ROUTE(C_VerifyUpdate);
    KESTROVA_ROUTE(C_VerifyFinal);
    KESTROVA_ROUTE(C_VerifyRecoverInit);
    KESTROVA_ROUTE(C_VerifyRecover);
    KESTROVA_ROUTE(C_DigestEncryptUpdate);
    KESTROVA_ROUTE(C_DecryptDigestUpdate);
    KESTROVA_ROUTE(C_SignEncryptUpdate);
    KESTROVA_ROUTE(C_DecryptVerifyUpdate);
    KESTROVA_ROUTE(C_GenerateKey);
    KESTROVA_ROUTE(C_GenerateKeyPair);
    KESTROVA_ROUTE(C_WrapKey);
    KESTROVA_ROUTE(C_UnwrapKey);
    KESTROVA_ROUTE(C_DeriveKey);
    KESTROVA_ROUTE(C_SeedRandom);
    KESTROVA_ROUTE(C_GenerateRandom);
    KESTROVA_ROUTE(C_GetFunctionStatus);
    KESTROVA_ROUTE(C_CancelFunction);
    KESTROVA_ROUTE_AS(C_WaitForSlotEvent, HoldingWaitForSlotEvent);
}

}  // namespace

extern "C" {

// Arms a hold on the next call of that name ("C_GetMechanismInfo", "C_Initialize", "C_Login",
// "C_Logout", ...), or on every slot-event wait ("C_WaitForSlotEvent").
__attribute__((visibility("default"))) void HoldingModuleArm(const char* function)
{
    pthread_mutex_lock(&g_mutex);
    if (std::strcmp(function, kSlotEventWait) == 0)
        g_holdSlotEvents = true;
    else
        g_holdNext = function;
    g_held = false;
    g_released = false;
    pthread_mutex_unlock(&g_mutex);
}

// Non-zero once a call is held; waits up to the given seconds.
__attribute__((visibility("default"))) int HoldingModuleWaitHeld(int seconds)
{
    const timespec deadline = After(seconds * 1000L);
    pthread_mutex_lock(&g_mutex);
    while (!g_held && pthread_cond_timedwait(&g_changed, &g_mutex, &deadline) == 0) {
    }
    const bool held = g_held;
    pthread_mutex_unlock(&g_mutex);
    return held;
}

// Lets every held call go and disarms every hold.
__attribute__((visibility("default"))) void HoldingModuleRelease(void)
{
    pthread_mutex_lock(&g_mutex);
    g_released = true;
    g_holdNext.clear();
    g_holdEvery.clear();
    g_holdSlotEvents = false;
    g_logoutMilliseconds = 0;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

// How many calls have come through the module's entries so far.
__attribute__((visibility("default"))) unsigned long HoldingModuleCalls(void)
{
    pthread_mutex_lock(&g_mutex);
    const unsigned long calls = g_calls;
    pthread_mutex_unlock(&g_mutex);
    return calls;
}

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    if (!g_target) {
        const char* path = getenv("KESTROVA_HOLD_TARGET");
        void* module = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
        const auto get = module ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList")) : nullptr;
        if (!get || get(&g_target) != CKR_OK)
            return CKR_GENERAL_ERROR;
        FillList();
        // A program under test cannot arm the hold itself before the module is loaded.
        if (getenv("KESTROVA_HOLD_SLOT_EVENTS"))
            HoldingModuleArm(kSlotEventWait);
        g_quietSlots = getenv("KESTROVA_HOLD_QUIET_SLOTS") != nullptr;
        if (const char* every = getenv("KESTROVA_HOLD_EVERY"))
            g_holdEvery = every;
        if (getenv("KESTROVA_HOLD_LOGOUT_MS"))
            g_logoutMilliseconds = atol(getenv("KESTROVA_HOLD_LOGOUT_MS"));
    }
    *list = &g_list;
    return CKR_OK;
}

}  // extern "C"
