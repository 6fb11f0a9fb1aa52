#pragma once

class CFeatureRegistry;
class CTrevalo;

// The digital IDs dialog (command 500), the start-up expiration warning (command-line mode)
// and the tokens' provider store.
void RegisterDigitalIDs(CFeatureRegistry& registry);

// The expiration warning mode: silent when switched off or while the program runs for this
// user; the dialog only when it has rows. Returns the exit code.
int RunExpirationWarning(CTrevalo& application);
