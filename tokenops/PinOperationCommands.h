#pragma once

class CFeatureRegistry;

// The main window's PIN commands: change PIN (or set the first one), signature PIN and PUK,
// PIN timeout and fingerprint enrolment. Unlock PIN has a command of its own (PUK or off-line).
void RegisterPinOperations(CFeatureRegistry& registry);
