#pragma once

class CFeatureRegistry;
class CMainWindow;

// The main window's PIN commands: change PIN (or set the first one), signature PIN and PUK,
// unlock the PIN, PIN timeout and fingerprint enrolment.
void RegisterPinOperations(CFeatureRegistry& registry);

// "Unlock PIN" on the selected token: the unlock with the PUK.
void UnlockPin(CMainWindow& window);
