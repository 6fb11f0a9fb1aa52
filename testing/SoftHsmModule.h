#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/TempRoots.h"

namespace testing_support {

constexpr const char* kSoftHsmLibrary = "/usr/lib/softhsm/libsofthsm2.so";

// Makes a copy of that library, in a folder searched before the program's own, the product's
// token module for this process and the programs it starts.
inline void UseAsTokenModule(const std::string& library)
{
    const std::string folder = std::string(std::getenv("HOME")) + "/modules";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(library, folder + "/libquilmora.so", std::filesystem::copy_options::overwrite_existing);
    setenv("KESTROVA_LIBRARY_PATH", folder.c_str(), 1);
}

// Makes SoftHSM2 the product's token module for this test process: a token store of the test's
// own under its temporary home, holding only one initialised token with that label (user PIN 1234,
// security officer PIN 12345678), and a module folder searched before the program's own where
// SoftHSM2 stands as quilmora. False when SoftHSM2 is not installed or the token cannot be made.
inline bool UseSoftHsmAsTokenModule(const std::string& label)
{
    if (!std::filesystem::exists(kSoftHsmLibrary))
        return false;
    const std::string base = std::string(std::getenv("HOME")) + "/softhsm";
    // A test repeated in one process starts again from that one token.
    std::filesystem::remove_all(base + "/tokens");
    std::filesystem::create_directories(base + "/tokens");
    std::filesystem::create_directories(base + "/lib");
    WriteTextFile(base + "/softhsm2.conf", "directories.tokendir = " + base +
                                               "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n");
    setenv("SOFTHSM2_CONF", (base + "/softhsm2.conf").c_str(), 1);
    std::error_code ignored;
    std::filesystem::create_symlink(kSoftHsmLibrary, base + "/lib/libquilmora.so", ignored);
    setenv("KESTROVA_LIBRARY_PATH", (base + "/lib").c_str(), 1);
    return RunCommand("softhsm2-util --init-token --free --label '" + label +
                      "' --pin 1234 --so-pin 12345678 >/dev/null") == 0;
}

}  // namespace testing_support
