#include "shell/CommandLineModes.h"

namespace {

struct ModeWord {
    const char* word;
    CommandLineMode mode;
};

const ModeWord kModeWords[] = {
    {"-setaboutart", CommandLineMode::SetAboutArtwork},
    {"ShowCertificateExpirationWarning", CommandLineMode::CertificateExpirationWarning},
    {"pelquist", CommandLineMode::BrowserInstaller},
    {"vantrosk", CommandLineMode::EntrustInstaller},
    {"CleanupSprov", CommandLineMode::CleanupStoreProvider},
};

}  // namespace

CommandLineMode FindCommandLineMode(const wxArrayString& arguments)
{
    if (arguments.size() < 2)
        return CommandLineMode::None;
    for (const ModeWord& entry : kModeWords)
        if (arguments[1].Contains(entry.word))
            return entry.mode;
    return CommandLineMode::None;
}

// The modes' tasks come with the features they serve (about-box artwork, expiration warning,
// browser and Entrust installers, store provider); until a task is present its mode ends the
// program as a mode that finds nothing to do does.
void RunCommandLineMode(CTrevalo&, CommandLineMode) {}
