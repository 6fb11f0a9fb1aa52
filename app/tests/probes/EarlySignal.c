// Preloaded into the program by the start's tests. The libraries a program is linked with run
// their own start-up code (the toolkit's, the C++ runtime's) before any of the program's; this
// one sends the process the signal that KESTROVA_EARLY_SIGNAL names, as a signal that comes at
// that moment of the start. The programs the process starts later know nothing of it.
#include <signal.h>
#include <stdlib.h>

__attribute__((constructor)) static void SendEarlySignal(void)
{
    const char* number = getenv("KESTROVA_EARLY_SIGNAL");
    if (!number)
        return;
    const int signal = atoi(number);
    unsetenv("KESTROVA_EARLY_SIGNAL");
    unsetenv("LD_PRELOAD");
    raise(signal);
}
