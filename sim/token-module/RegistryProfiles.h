#pragma once

#include <string>

#include "sim/token-module/SimRecords.h"
#include "sim/token-module/TokenFactory.h"

// Token profiles and PIN policies as the machine's registry defines them, under the
// product key's "Profiles" and "Policies" subkeys.
namespace sim {

// The profile named by the "Active profile" value; the card's built-in profile when the
// value is missing or names no registry profile.
SimProfile LoadActiveProfile();
// The first registry profile of that name (ignoring case), the values it leaves out taken
// from the card's built-in profile, with the PIN policy it names; false, and the built-in
// profile, when there is none. Names are UTF-8.
bool LoadProfile(const std::string& name, SimProfile& profile);
// The PIN policy of that name under "Policies"; false when there is none.
bool LoadPolicy(const std::string& name, SimPolicy& policy);

}  // namespace sim
