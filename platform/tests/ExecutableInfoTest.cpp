#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ExecutableInfo.h"

namespace {

const std::string kData = KESTROVA_TEST_DATA_DIR;
const std::string kBin = KESTROVA_BIN_DIR;

std::string Version(uint32_t high, uint32_t low)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    return text;
}

// Windows images made by tests/data/make-pe.py (objdump reads them as pei-i386 and
// pei-x86-64) and our own programs, which the build marks with their version.
TEST(ExecutableInfo, ReadsMachineAndVersionOfWindowsImagesAndOurPrograms)
{
    struct Case {
        std::string path;
        bool image;
        std::string machine;
        std::string version; // empty: none
    };
    const Case cases[] = {
        {kData + "/pe32-version.dll", true, "x32", "3.1.4.2"},
        {kData + "/pe64-version.dll", true, "x64", "5.6.7.8"},
        {kData + "/pe64-noversion.dll", true, "x64", ""},
        {kBin + "/trevalo", true, "x64", "2.0.0.0"},
        {kBin + "/libquilmora.so", true, "x64", "2.0.0.0"},
        {kData + "/make-pe.py", false, "-", ""},
        {kData + "/no such file.dll", false, "-", ""},
        {"/dev/zero", false, "-", ""},
        {kData, false, "-", ""},
    };
    for (const Case& c : cases) {
        std::string machine = "unset";
        EXPECT_EQ(platform::ReadExecutableMachine(c.path, machine), c.image) << c.path;
        EXPECT_EQ(machine, c.machine) << c.path;
        uint32_t high = 0;
        uint32_t low = 0;
        const bool hasVersion = platform::ReadExecutableVersion(c.path, high, low);
        EXPECT_EQ(hasVersion ? Version(high, low) : std::string(), c.version) << c.path;
    }
}

TEST(ExecutableInfo, CutImagesHaveNoVersion)
{
    const std::string folder = std::string(std::getenv("KESTROVA_MACHINE_ROOT"));
    std::filesystem::create_directories(folder);
    std::ifstream source(kData + "/pe64-version.dll", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    for (size_t length : {size_t(2), size_t(0x40), size_t(0x120), size_t(0x250), size_t(650)}) {
        const std::string path = folder + "/cut.dll";
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(length));
        uint32_t high = 0;
        uint32_t low = 0;
        EXPECT_FALSE(platform::ReadExecutableVersion(path, high, low)) << length;
    }
}

// A 64-bit little-endian ELF file made here: its header, then the note areas, then the section
// table. Each section header names one of the note areas.
struct ElfSketch {
    uint16_t headerSize = 64;
    uint16_t entrySize = 64;
    std::vector<std::string> areas;
    std::vector<size_t> sections;    // index into areas of each section header
    uint16_t count = 0;              // e_shnum; the number of headers written when 0
};

void Put(std::string& bytes, size_t at, uint64_t value, unsigned size)
{
    for (unsigned i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string Note(uint32_t type, const std::string& owner, const std::string& desc)
{
    std::string note(12, '\0');
    Put(note, 0, owner.size() + 1, 4);
    Put(note, 4, desc.size(), 4);
    Put(note, 8, type, 4);
    note += owner + '\0';
    note.resize((note.size() + 3) & ~size_t(3), '\0');
    return note + desc;
}

std::string VersionNote()
{
    return Note(platform::kVersionNoteType, platform::kVersionNoteOwner, std::string("\x02\x00\x01\x00\x04\x00\x03\x00", 8));
}

std::string ElfFile(const ElfSketch& sketch)
{
    std::string bytes(64, '\0');
    bytes.replace(0, 6, "\x7f" "ELF\x02\x01");
    Put(bytes, 18, 62, 2);
    std::vector<size_t> offsets;
    for (const std::string& area : sketch.areas) {
        offsets.push_back(bytes.size());
        bytes += area;
    }
    Put(bytes, 0x28, bytes.size(), 8);
    Put(bytes, 0x34, sketch.headerSize, 2);
    Put(bytes, 0x3A, sketch.entrySize, 2);
    Put(bytes, 0x3C, sketch.count ? sketch.count : sketch.sections.size(), 2);
    for (const size_t area : sketch.sections) {
        std::string header(64, '\0');
        Put(header, 4, 7, 4);
        Put(header, 0x18, offsets[area], 8);
        Put(header, 0x20, sketch.areas[area].size(), 8);
        bytes += header;
    }
    return bytes;
}

// Headers naming the first area, and a last one naming the second.
std::vector<size_t> EveryHeaderThenLast(size_t count)
{
    std::vector<size_t> sections(count, 0);
    sections.push_back(1);
    return sections;
}

// Damaged section tables are refused at once instead of being walked for minutes: a header
// size of 0 with 65,535 headers reads one header over and over, and headers that all name one
// large note area walk it once each.
TEST(ExecutableInfo, ElfSectionTablesAreCheckedBeforeTheyAreWalked)
{
    std::string manyNotes;
    while (manyNotes.size() < (size_t{1} << 20))
        manyNotes += Note(1, "GNU", std::string(4, 'x'));
    const std::string someNotes = manyNotes.substr(0, 20 * 1024);
    struct Case {
        const char* name;
        ElfSketch sketch;
        bool hasVersion;
    };
    const Case cases[] = {
        {"well formed", {64, 64, {someNotes, VersionNote()}, {0, 1}}, true},
        {"header size 0", {64, 0, {VersionNote()}, {0}, 65535}, false},
        {"header size 0, 1 MB of notes", {64, 0, {manyNotes}, {0}, 65535}, false},
        {"header size 1", {64, 1, {VersionNote()}, {0}, 65535}, false},
        {"ELF header size 0", {0, 64, {VersionNote()}, {0}}, false},
        {"table past the end", {64, 64, {VersionNote()}, {0}, 3}, false},
        {"one area named by every header", {64, 64, {someNotes, VersionNote()}, EveryHeaderThenLast(200), 0}, false},
    };
    const std::string folder = std::string(std::getenv("KESTROVA_MACHINE_ROOT"));
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        const std::string path = folder + "/sketch.so";
        const std::string bytes = ElfFile(c.sketch);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        uint32_t high = 0;
        uint32_t low = 0;
        const bool hasVersion = platform::ReadExecutableVersion(path, high, low);
        EXPECT_EQ(hasVersion, c.hasVersion) << c.name;
        if (hasVersion) {
            EXPECT_EQ(Version(high, low), "1.2.3.4") << c.name;
        }
        std::string machine;
        EXPECT_TRUE(platform::ReadExecutableMachine(path, machine)) << c.name;
        EXPECT_EQ(machine, "x64") << c.name;
    }
}

// The note the build embeds is a real ELF note that the system's tools read as well.
TEST(ExecutableInfo, VersionNoteIsReadableByReadelf)
{
    const std::string command = "readelf --notes '" + kBin + "/trevalo' | grep -q Kestrova";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
