#include "sim/token-module/RegistryProfiles.h"

namespace sim {

SimProfile LoadActiveProfile()
{
    SimProfile profile;
    LoadProfile(profile.name, profile);
    return profile;
}

bool LoadProfile(const std::string& name, SimProfile& profile)
{
    profile.name = name;
    return false;
}

bool LoadPolicy(const std::string&, SimPolicy&)
{
    return false;
}

}  // namespace sim
