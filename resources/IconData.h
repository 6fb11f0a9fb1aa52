#pragma once

#include <cstddef>

// One PNG file built into the program, under its resource name.
struct EmbeddedIcon {
    const char* name;
    const unsigned char* data;
    size_t size;
};

extern const EmbeddedIcon kEmbeddedIcons[];
extern const size_t kEmbeddedIconCount;
