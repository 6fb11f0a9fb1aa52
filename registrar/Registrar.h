#pragma once

#include <cstdio>

// One run of the registrar: reads the request from the input, makes the change, reports, and
// returns the exit code (0 success, 1 failure); the code always agrees with the reply.
int RunRegistrar(FILE* input);

// The two commands; each reads the browser's path from the input first. 0 or 1.
int HandleInstallCommand(FILE* input);
int HandleUninstallCommand(FILE* input);
