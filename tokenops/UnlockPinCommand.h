#pragma once

class CFeatureRegistry;
class CMainWindow;
class CTokenState;

// How a locked PIN can be unlocked on a token: with the PUK, off-line with the helpdesk, or
// both (the user chooses).
struct UnblockMethods {
    bool puk = false;
    bool offline = false;
};

UnblockMethods JudgeUnblockMethods(const CTokenState& token);

// The main window's "Unlock PIN" command: refreshes the selected token, picks the method (asking
// when both are usable) and runs it.
void RunUnlockPinCommand(CMainWindow& window);

// Starts the PIN unlock with the PUK for the selected token.
void StartPukUnlock(CMainWindow& window);

void RegisterUnlockPinCommand(CFeatureRegistry& registry);
