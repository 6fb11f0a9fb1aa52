/* Preloaded into a test program (or a program it starts) to take from it what a user whose
 * inotify instances or watches have run out has: KESTROVA_INOTIFY_FAULT=instances makes every
 * inotify_init and inotify_init1 fail with EMFILE (fs.inotify.max_user_instances reached),
 * KESTROVA_INOTIFY_FAULT=watches every inotify_add_watch with ENOSPC (max_user_watches reached).
 * A count after a colon ("instances:2") fails only that many calls, as a limit that others'
 * processes free again. Anything else, or no variable, leaves the calls alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static long g_failed;

static int Fails(const char* kind)
{
    const char* fault = getenv("KESTROVA_INOTIFY_FAULT");
    const size_t length = strlen(kind);
    if (!fault || strncmp(fault, kind, length) != 0 || (fault[length] != '\0' && fault[length] != ':'))
        return 0;
    const long limit = fault[length] == ':' ? atol(fault + length + 1) : -1;
    pthread_mutex_lock(&g_mutex);
    const int fails = limit < 0 || g_failed < limit;
    if (fails)
        ++g_failed;
    pthread_mutex_unlock(&g_mutex);
    return fails;
}

int inotify_init1(int flags)
{
    if (Fails("instances")) {
        errno = EMFILE;
        return -1;
    }
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "inotify_init1");
    return real(flags);
}

int inotify_init(void)
{
    return inotify_init1(0);
}

int inotify_add_watch(int descriptor, const char* path, uint32_t events)
{
    if (Fails("watches")) {
        errno = ENOSPC;
        return -1;
    }
    int (*real)(int, const char*, uint32_t) = (int (*)(int, const char*, uint32_t))dlsym(RTLD_NEXT, "inotify_add_watch");
    return real(descriptor, path, events);
}
