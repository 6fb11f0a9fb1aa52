#pragma once

#include <string>

#include "sim/token-module/SimRecords.h"
#include "sim/token-module/TokenFactory.h"

// Token profiles and PIN policies as the machine's registry defines them, under the
// product key's "Profiles" and "Policies" subkeys.
namespace sim {

// The profile named by the "Active profile" value ("Default profile" when there is none);
// the card's own defaults for the values the registry does not give.
SimProfile LoadActiveProfile();
// False when no registry profile has that name (ignoring case); the card's defaults then.
bool LoadProfile(const std::string& name, SimProfile& profile);
// False when the registry has no policy of that name.
bool LoadPolicy(const std::string& name, SimPolicy& policy);

}  // namespace sim
