#pragma once

class CFeatureRegistry;

// Registers the main-window commands, command-line modes and token-operation dialogs of
// every feature library the program links.
void RegisterProgramFeatures(CFeatureRegistry& registry);
