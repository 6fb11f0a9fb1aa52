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

// Runs a recognised mode's task and returns the program's exit code; the program ends after
// it. A mode whose task is not registered finds nothing to do and ends with 0.
int RunCommandLineMode(CTrevalo& application, CommandLineMode mode, const wxArrayString& arguments);
