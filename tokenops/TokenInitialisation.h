#pragma once

class CFeatureRegistry;
class CMainWindow;

// The main window's "Initialise Token" command (also shown as "Wipe Token" and "Recycle
// Token"): a Java Card whose PIN and PUK are locked has its applet terminated first when the
// recycle rule allows it, then the initialisation worker starts for the selected slot.
void InitialiseSelectedToken(CMainWindow& window);

// Registers the command with the program.
void RegisterTokenInitialisation(CFeatureRegistry& registry);
