#include <gtest/gtest.h>

#include "shell/CommandLineModes.h"

namespace {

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
    for (const Case& c : cases)
        EXPECT_EQ(FindCommandLineMode(c.arguments), c.mode) << (c.arguments.size() > 1 ? c.arguments[1] : "");
}

}  // namespace
