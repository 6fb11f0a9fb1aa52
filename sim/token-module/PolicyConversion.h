#pragma once

#include "core/PinPolicy.h"
#include "sim/token-module/SimRecords.h"

// The card's PIN policy and the program's carry the same rules under other names: one
// mapping serves both ways.
namespace sim {

// The program's policy with the card's rules, for the program's own checks.
CPinPolicy ProgramPolicy(const SimPolicy& policy);

// The card's policy with the program's rules; what the card adds of its own (whether it is
// in force, its attribute version) keeps the card's defaults.
SimPolicy CardPolicy(const CPinPolicy& policy);

}  // namespace sim
