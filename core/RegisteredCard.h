#pragma once

#include <wx/string.h>

#include "core/ByteBuffer.h"

// One card type of the system's smart-card list as read from the registry. Copies share the
// two byte buffers.
class CRegisteredCard {
public:
    CByteBuffer atr;
    CByteBuffer atrMask;
    // The card type's key name; left empty when only the ATRs were asked for.
    wxString cardName;
    // "Crypto Provider", or "-" when the card type has none; empty when not asked for.
    wxString cspName;
};
