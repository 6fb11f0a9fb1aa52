#include "registrar/RequestLine.h"

bool ReadRequestLine(FILE* input, size_t bufferSize, std::string& line)
{
    line.clear();
    // Up to one byte more than fits, so that a full line ending in "\r" still fits once it is cut.
    const size_t limit = bufferSize;
    for (int c = std::fgetc(input); c != EOF && c != '\n'; c = std::fgetc(input)) {
        if (line.size() == limit)
            return false;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.size() < bufferSize;
}
