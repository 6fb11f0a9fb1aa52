/* A token module that forwards to the module named by KESTROVA_HOLD_TARGET and can hold one
 * call until the test lets it go, as a slow card or a stuck driver would. The test reaches
 * the control entries through dlopen(RTLD_NOLOAD) on this file. A program under test that runs in
 * a process of its own is set up through the environment instead:
 *   KESTROVA_HOLD_SLOT_EVENTS  every slot-event wait is held until released;
 *   KESTROVA_HOLD_QUIET_SLOTS  every slot-event wait sees no change and ends only when the module
 *                              is finalised, as over readers that nothing happens to;
 *   KESTROVA_HOLD_LOGOUT_MS    every C_Logout waits that many milliseconds first, as a card's
 *                              logout through PC/SC may, or until released;
 *   KESTROVA_HOLD_LOG          the file where each C_Login's return, each C_Logout's start and
 *                              return and each C_Finalize are written down, a line each, in the
 *                              order they come.
 * A module whose code or state goes while a call is inside it crashes that call: this one, unloaded
 * or destroyed by the process's end with a call inside, says so and aborts at once. */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <p11-kit/pkcs11.h>

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed;
/* The next C_GetMechanismInfo is held until released. */
static int g_holdMechanismInfo = 0;
/* Every slot-event wait blocks until released, whatever finalisation does. */
static int g_holdSlotEvents = 0;
/* The next C_Initialize is held until released. */
static int g_holdInitialize = 0;
/* Every slot-event wait ends only at C_Finalize. */
static int g_quietSlots = 0;
static int g_finalised = 0;
/* The next C_Logout is held until released. */
static int g_holdLogout = 0;
/* The next C_Login is held until released. */
static int g_holdLogin = 0;
/* Every C_Logout waits this long first, unless released sooner. */
static long g_logoutMilliseconds = 0;
static int g_held = 0;
static int g_released = 0;
/* The calls that have come through this module's own entries and not yet returned. */
static int g_inside = 0;
static CK_FUNCTION_LIST g_list;
static CK_FUNCTION_LIST_PTR g_target;

/* The hold's timed waits run on the monotonic clock: a clock set meanwhile changes nothing. */
__attribute__((constructor)) static void SetUpClock(void)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&g_changed, &attributes);
    pthread_condattr_destroy(&attributes);
}

static void Note(const char* what)
{
    const char* path = getenv("KESTROVA_HOLD_LOG");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[64];
    const int length = snprintf(line, sizeof line, "%s\n", what);
    (void)!write(fd, line, (size_t)length);
    close(fd);
}

__attribute__((destructor)) static void Unloaded(void)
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

static struct timespec After(long milliseconds)
{
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += milliseconds / 1000;
    at.tv_nsec += (milliseconds % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

/* Arms a hold on "C_GetMechanismInfo", "C_Initialize", "C_Login" or "C_Logout" (the next call) or
 * "C_WaitForSlotEvent" (every wait). */
void HoldingModuleArm(const char* function)
{
    pthread_mutex_lock(&g_mutex);
    if (strcmp(function, "C_WaitForSlotEvent") == 0)
        g_holdSlotEvents = 1;
    else if (strcmp(function, "C_Initialize") == 0)
        g_holdInitialize = 1;
    else if (strcmp(function, "C_Logout") == 0)
        g_holdLogout = 1;
    else if (strcmp(function, "C_Login") == 0)
        g_holdLogin = 1;
    else
        g_holdMechanismInfo = 1;
    g_held = 0;
    g_released = 0;
    pthread_mutex_unlock(&g_mutex);
}

/* Non-zero once a call is held; waits up to the given seconds. */
int HoldingModuleWaitHeld(int seconds)
{
    const struct timespec deadline = After(seconds * 1000L);
    pthread_mutex_lock(&g_mutex);
    while (!g_held && pthread_cond_timedwait(&g_changed, &g_mutex, &deadline) == 0) {
    }
    const int held = g_held;
    pthread_mutex_unlock(&g_mutex);
    return held;
}

/* Lets every held call go and disarms every hold. */
void HoldingModuleRelease(void)
{
    pthread_mutex_lock(&g_mutex);
    g_released = 1;
    g_holdMechanismInfo = 0;
    g_holdSlotEvents = 0;
    g_holdInitialize = 0;
    g_holdLogout = 0;
    g_holdLogin = 0;
    g_logoutMilliseconds = 0;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

/* Counts the caller inside and holds it when the flag is set, for ever or for the time given
 * (0: until released); the flag is cleared when once is set. True when held. */
static int Enter(int* flag, int once, long milliseconds)
{
    pthread_mutex_lock(&g_mutex);
    ++g_inside;
    const int hold = *flag;
    if (hold) {
        if (once)
            *flag = 0;
        g_held = 1;
        pthread_cond_broadcast(&g_changed);
        const struct timespec until = After(milliseconds);
        int waited = 0;
        while (!g_released && waited != ETIMEDOUT)
            waited = milliseconds ? pthread_cond_timedwait(&g_changed, &g_mutex, &until)
                                  : pthread_cond_wait(&g_changed, &g_mutex);
    }
    pthread_mutex_unlock(&g_mutex);
    return hold;
}

static CK_RV Leave(CK_RV rv)
{
    pthread_mutex_lock(&g_mutex);
    --g_inside;
    pthread_mutex_unlock(&g_mutex);
    return rv;
}

static CK_RV HoldingGetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info)
{
    Enter(&g_holdMechanismInfo, 1, 0);
    return Leave(g_target->C_GetMechanismInfo(slot, type, info));
}

static CK_RV HoldingInitialize(CK_VOID_PTR args)
{
    pthread_mutex_lock(&g_mutex);
    g_finalised = 0;
    pthread_mutex_unlock(&g_mutex);
    Enter(&g_holdInitialize, 1, 0);
    return Leave(g_target->C_Initialize(args));
}

static CK_RV HoldingFinalize(CK_VOID_PTR reserved)
{
    Note("C_Finalize");
    pthread_mutex_lock(&g_mutex);
    g_finalised = 1;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
    return g_target->C_Finalize(reserved);
}

static CK_RV HoldingWaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved)
{
    if (Enter(&g_holdSlotEvents, 0, 0))
        return Leave(CKR_CRYPTOKI_NOT_INITIALIZED);
    pthread_mutex_lock(&g_mutex);
    const int quiet = g_quietSlots;
    while (quiet && !g_finalised)
        pthread_cond_wait(&g_changed, &g_mutex);
    pthread_mutex_unlock(&g_mutex);
    if (quiet)
        return Leave(CKR_CRYPTOKI_NOT_INITIALIZED);
    return Leave(g_target->C_WaitForSlotEvent(flags, slot, reserved));
}

static CK_RV HoldingLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    Enter(&g_holdLogin, 1, 0);
    const CK_RV rv = g_target->C_Login(session, user, pin, length);
    Note("C_Login returned");
    return Leave(rv);
}

static CK_RV HoldingLogout(CK_SESSION_HANDLE session)
{
    pthread_mutex_lock(&g_mutex);
    /* A delay set from the environment holds every logout; one armed by a test, the next. */
    int delayed = g_logoutMilliseconds > 0;
    const long milliseconds = g_logoutMilliseconds;
    pthread_mutex_unlock(&g_mutex);
    Note("C_Logout begun");
    Enter(delayed ? &delayed : &g_holdLogout, 1, milliseconds);
    const CK_RV rv = g_target->C_Logout(session);
    Note("C_Logout returned");
    return Leave(rv);
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    if (!g_target) {
        const char* path = getenv("KESTROVA_HOLD_TARGET");
        void* module = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
        CK_C_GetFunctionList get = module ? (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList") : NULL;
        if (!get || get(&g_target) != CKR_OK)
            return CKR_GENERAL_ERROR;
        g_list = *g_target;
        g_list.C_GetMechanismInfo = HoldingGetMechanismInfo;
        g_list.C_Initialize = HoldingInitialize;
        g_list.C_Finalize = HoldingFinalize;
        g_list.C_WaitForSlotEvent = HoldingWaitForSlotEvent;
        g_list.C_Login = HoldingLogin;
        g_list.C_Logout = HoldingLogout;
        /* A program under test cannot arm the hold itself before the module is loaded. */
        if (getenv("KESTROVA_HOLD_SLOT_EVENTS"))
            HoldingModuleArm("C_WaitForSlotEvent");
        g_quietSlots = getenv("KESTROVA_HOLD_QUIET_SLOTS") != NULL;
        if (getenv("KESTROVA_HOLD_LOGOUT_MS"))
            g_logoutMilliseconds = atol(getenv("KESTROVA_HOLD_LOGOUT_MS"));
    }
    *list = &g_list;
    return CKR_OK;
}
