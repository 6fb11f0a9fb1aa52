#pragma once

class CFeatureRegistry;

// The main-window commands for tasks (513) and reader selection (515), and the check of an
// inserted card's ATR against the system's smart-card list.
void RegisterReaderAndTaskCommands(CFeatureRegistry& registry);
