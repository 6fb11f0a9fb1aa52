#include "shell/CommandLineModes.h"

#include "shell/FeatureRegistry.h"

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
// browser and Entrust installers, store provider), which register them.
int RunCommandLineMode(CTrevalo& application, CommandLineMode mode, const wxArrayString& arguments)
{
    const CommandLineTask* task = CFeatureRegistry::Instance().FindCommandLineTask(mode);
    return task ? (*task)(application, arguments) : 0;
}
