#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// The note the build embeds is a real ELF note that the system's tools read as well.
TEST(ExecutableInfo, VersionNoteIsReadableByReadelf)
{
    const std::string command = "readelf --notes '" + kBin + "/trevalo' | grep -q Kestrova";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
