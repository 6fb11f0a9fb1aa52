#pragma once

class CFeatureRegistry;

// The main window's "token information" (510) and "token objects" (511) commands: each shows
// its dialog for the selected slot, which receives the slot events while it is open.
void RegisterTokenInformation(CFeatureRegistry& registry);
