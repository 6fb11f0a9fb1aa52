#pragma once

#include <cstdint>
#include <string>

// What the version report needs to know of a component's file, read from the file itself:
// Windows images (PE) by their file header and version resource, our own ELF programs and
// modules by their header and the version note the build embeds in them.
namespace platform {

// What the version report shows of one file, read from a single read of it.
struct ExecutableInfo {
    bool image = false;          // a readable executable image
    std::string machine = "-";   // as ReadExecutableMachine gives it
    bool hasVersion = false;
    uint32_t versionHigh = 0;    // as ReadExecutableVersion gives it
    uint32_t versionLow = 0;
};

// Machine and version of the file at once: a component file is read whole only once for both.
ExecutableInfo ReadExecutableInfo(const std::string& path);

// The machine an executable image is built for: "x32", "ia64", "x64", or "-" for another
// machine. False (and "-") when the file is no readable executable image.
bool ReadExecutableMachine(const std::string& path, std::string& machine);

// The file version as its two 32-bit halves (major << 16 | minor, build << 16 | revision).
// False when the file has no readable version.
bool ReadExecutableVersion(const std::string& path, uint32_t& versionHigh, uint32_t& versionLow);

// The file of a product component named as the product names it ("quilmora.dll",
// "Trevalo.exe"), or empty when none exists. A path is taken as it stands. A bare name is looked
// for where the program finds its components: a library as the module loader finds it, a
// program in the program's own folder under its lower-case name without ".exe". The "x64"
// twin of a name stands for the same file: this system keeps one native build of each.
std::string FindComponentFile(const std::string& fileName);

// The ELF note type and owner under which the build records a program's version.
constexpr uint32_t kVersionNoteType = 0x4b56;
constexpr const char* kVersionNoteOwner = "Kestrova";

}  // namespace platform
