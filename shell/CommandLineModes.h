#pragma once

#include <wx/arrstr.h>

class CTrevalo;

// The tasks that a word in the first argument runs instead of the main window.
enum class CommandLineMode {
    None,
    SetAboutArtwork,
    CertificateExpirationWarning,
    BrowserInstaller,
    EntrustInstaller,
    CleanupStoreProvider,
};

// The mode that the first argument after the program names. The words are searched for in a
// fixed order, case-sensitively and anywhere in the argument; the first one found decides.
CommandLineMode FindCommandLineMode(const wxArrayString& arguments);

// Runs a recognised mode; the program ends after it.
void RunCommandLineMode(CTrevalo& application, CommandLineMode mode);
