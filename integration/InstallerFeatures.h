#pragma once

class CFeatureRegistry;

// The browser and Entrust installers: the main window's commands 516 and 517 and the
// command-line modes that run them quietly.
void RegisterInstallers(CFeatureRegistry& registry);
