#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "registrar/Registrar.h"

int main()
{
    // Our client reads standard output as the reply; nothing a library prints may get there
    // or anywhere else the client could read.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
    const int status = RunRegistrar(stdin);
    return std::fflush(stdout) == 0 ? status : 1;
}
