/* A token module that forwards to the module named by KESTROVA_HOLD_TARGET and can hold one
 * call until the test lets it go, as a slow card or a stuck driver would. The test reaches
 * the control entries through dlopen(RTLD_NOLOAD) on this file. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <p11-kit/pkcs11.h>

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
/* The next C_GetMechanismInfo is held until released. */
static int g_holdMechanismInfo = 0;
/* Every slot-event wait blocks until released, whatever finalisation does. */
static int g_holdSlotEvents = 0;
/* The next C_Initialize is held until released. */
static int g_holdInitialize = 0;
static int g_held = 0;
static int g_released = 0;
static CK_FUNCTION_LIST g_list;
static CK_FUNCTION_LIST_PTR g_target;

/* Arms a hold on "C_GetMechanismInfo" or "C_Initialize" (the next call) or
 * "C_WaitForSlotEvent" (every wait). */
void HoldingModuleArm(const char* function)
{
    pthread_mutex_lock(&g_mutex);
    if (strcmp(function, "C_WaitForSlotEvent") == 0)
        g_holdSlotEvents = 1;
    else if (strcmp(function, "C_Initialize") == 0)
        g_holdInitialize = 1;
    else
        g_holdMechanismInfo = 1;
    g_held = 0;
    g_released = 0;
    pthread_mutex_unlock(&g_mutex);
}

/* Non-zero once a call is held; waits up to the given seconds. */
int HoldingModuleWaitHeld(int seconds)
{
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += seconds;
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
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

/* Holds the caller when the flag is set; the flag is cleared when once is set. True when held. */
static int HoldIf(int* flag, int once)
{
    pthread_mutex_lock(&g_mutex);
    const int hold = *flag;
    if (hold) {
        if (once)
            *flag = 0;
        g_held = 1;
        pthread_cond_broadcast(&g_changed);
        while (!g_released)
            pthread_cond_wait(&g_changed, &g_mutex);
    }
    pthread_mutex_unlock(&g_mutex);
    return hold;
}

static CK_RV HoldingGetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info)
{
    HoldIf(&g_holdMechanismInfo, 1);
    return g_target->C_GetMechanismInfo(slot, type, info);
}

static CK_RV HoldingInitialize(CK_VOID_PTR args)
{
    HoldIf(&g_holdInitialize, 1);
    return g_target->C_Initialize(args);
}

static CK_RV HoldingWaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved)
{
    if (HoldIf(&g_holdSlotEvents, 0))
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    return g_target->C_WaitForSlotEvent(flags, slot, reserved);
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
        g_list.C_WaitForSlotEvent = HoldingWaitForSlotEvent;
        /* A program under test cannot arm the hold itself before the module is loaded. */
        if (getenv("KESTROVA_HOLD_SLOT_EVENTS"))
            HoldingModuleArm("C_WaitForSlotEvent");
    }
    *list = &g_list;
    return CKR_OK;
}
