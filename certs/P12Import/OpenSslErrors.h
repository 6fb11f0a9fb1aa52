#pragma once

// OpenSSL keeps the reasons of its failures in a queue per thread. The import drains it
// after each step into the program's log (debug messages: a wrong password or a file that
// is no PKCS #12 file is the user's everyday mistake, reported to them by code), so that
// the cause of a file that will not import can be found, and so that no stale reason is
// taken for the next step's.
void LogOpenSslErrors(const char* step);
