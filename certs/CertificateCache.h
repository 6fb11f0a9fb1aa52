#pragma once

#include <cstdint>

// What cleaning the certificate cache came to. The client library's own codes are kept so
// that the user sees them.
struct CacheCleaning {
    enum Outcome {
        CLEANED,
        // The client library loaded but lacks C_GetFunctionList, a function list with
        // C_Initialize, or DVL_CleanCertificateCache.
        LIBRARY_INCOMPLETE,
        INITIALISE_FAILED,
        CLEAN_FAILED,
        // Without the client library the current user's cache keys could not all be removed.
        KEYS_LEFT,
    };
    Outcome outcome = CLEANED;
    unsigned long code = 0;
};

// Asks the client library to clean its certificate cache; when the library cannot be loaded,
// removes the "Cache" keys of the current user and of the default user instead.
CacheCleaning CleanCertificateCache();
