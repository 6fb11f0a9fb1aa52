#pragma once

#include <vector>

#include "core/TokenProfile.h"

// The nine built-in profiles, all named "Default profile", in matching order.
const std::vector<CTokenProfile>& MemoryProfileTable();
