/*
 * Checks how the program picks its command-line mode, and that one mode does its work and exits.
 * FindCommandLineMode is tested on argument lists alone. The CleanupSprov mode is tested end to
 * end: registry entries are imported, the built program is run as a child process, and the
 * registry files it leaves behind are read back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shell/CommandLineModes.h"
#include "testing/TempRoots.h"

namespace {

// Adds the words in order, with the program name first; an empty list gives an empty array, as for
// a start with no arguments at all.
wxArrayString Arguments(std::initializer_list<const char*> words)
{
    wxArrayString arguments;
    for (const char* word : words)
        arguments.Add(word);
    return arguments;
}

TEST(FindCommandLineMode, FindsTheFirstWordInTheFirstArgument)
{
    struct Case {
        wxArrayString arguments;
        CommandLineMode mode;
    };
    // Only the word at index 1 counts, matched exactly and with case: extra arguments after it are
    // ignored, a lower-case spelling finds nothing, a mode word in a later position finds nothing,
    // and "vantrosk" and "vantrosk-pelquist" give different modes.
    const Case cases[] = {
        {Arguments({"trevalo"}), CommandLineMode::None},
        {Arguments({}), CommandLineMode::None},
        {Arguments({"trevalo", "x-setaboutarty", "a.png", "b"}), CommandLineMode::SetAboutArtwork},
        {Arguments({"trevalo", "ShowCertificateExpirationWarning"}), CommandLineMode::CertificateExpirationWarning},
        {Arguments({"trevalo", "showcertificateexpirationwarning"}), CommandLineMode::None},
        {Arguments({"trevalo", "vantrosk-pelquist"}), CommandLineMode::BrowserInstaller},
        {Arguments({"trevalo", "vantrosk"}), CommandLineMode::EntrustInstaller},
        {Arguments({"trevalo", "CleanupSprov"}), CommandLineMode::CleanupStoreProvider},
        {Arguments({"trevalo", "other", "pelquist"}), CommandLineMode::None},
    };
    // The message shows the word at index 1 when there is one, so a failure in the empty case
    // prints an empty string.
    for (const Case& c : cases)
        EXPECT_EQ(FindCommandLineMode(c.arguments), c.mode) << (c.arguments.size() > 1 ? c.arguments[1] : "");
}

}  // namespace

namespace {

// A mode runs its task and ends: no window, no token module (none could be loaded here).
TEST(CommandLineModes, CleanupSprovRemovesTheProviderRegistrationWithoutAWindow)
{
    std::string error;
    // Registers the provider under both the machine and the user hive. A nonzero return means the
    // import failed, and the error text explains why.
    ASSERT_EQ(platform::RegistryImportText(
                  "Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\OID\\EncodingType 0\\CertDllOpenStoreProv\\kvMYProv]\n"
                  "\"Dll\"=\"pelmarin.dll\"\n\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\MY\\PhysicalStores\\kvProv.MY]\n"
                  "\"OpenStoreProvider\"=\"kvMYProv\"\n\n"
                  "[HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\MY\\PhysicalStores\\kvProv.MY]\n"
                  "\"OpenStoreProvider\"=\"kvMYProv\"\n",
                  &error),
              0u)
        << error;
    // The library path points nowhere, so no module can load. timeout ends a run that hangs and
    // then exits nonzero, which fails the check below.
    const std::string run = "KESTROVA_LIBRARY_PATH=/nonexistent timeout 60 '" + std::string(KESTROVA_BIN_DIR) +
                            "/trevalo' CleanupSprov";
    EXPECT_EQ(std::system(run.c_str()), 0);
    const std::string machine = testing_support::ReadTextFile(std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/registry/HKLM.reg");
    const std::string user = testing_support::ReadTextFile(platform::UserRoot() + "/registry/HKCU.reg");
    // The closing bracket limits the match to the key name, so the OpenStoreProvider values are
    // not counted here; the keys that held those values are checked next.
    EXPECT_EQ(machine.find("kvMYProv]"), std::string::npos) << machine;
    EXPECT_EQ(machine.find("kvProv.MY"), std::string::npos) << machine;
    EXPECT_EQ(user.find("kvProv.MY"), std::string::npos) << user;
}

}  // namespace
