/*
 * Tells whether a key named after the upper-cased model id exists under either of two fixed
 * registry locations, looking only at ids that begin with 18 or 19.
 */
#include "sim/token-module/RegisteredJavaCards.h"

#include "core/RegistryKey.h"

namespace sim {

bool IsJavaCardTypeRegistered(const std::string& modelHex)
{
    // rfind at position 0 is a starts-with test.
    if (modelHex.rfind("18", 0) != 0 && modelHex.rfind("19", 0) != 0)
        return false;
    const wxString name = wxString(modelHex).Upper();
    for (const char* base : {"SOFTWARE\\Holvenar\\Kestrova\\2.0\\Java Card\\Cards",
                             "SOFTWARE\\Holvenar\\Kestrova\\1.0.9\\Java Card\\Cards"}) {
        if (Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, wxString(base) + "\\" + name, KEY_READ))
            return true;
    }
    return false;
}

}  // namespace sim
