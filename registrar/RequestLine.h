#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads one line of the request without its "\n" and a "\r" before it. The end of the input
// ends the line too (so a missing line reads as empty). False when the line does not fit a
// buffer of this many bytes with its terminator; the rest of the input is left unread.
bool ReadRequestLine(FILE* input, size_t bufferSize, std::string& line);
