#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>

// The sizes and PIN rules with which a token of some card models is initialised.
struct CTokenProfile {
    bool IsNamed(const wxString& name) const;

    wxString ModelID;  // comma-separated model codes the profile serves
    wxString Name;
    uint16_t Size = 0;
    uint16_t LenEfHdr = 0;
    uint16_t ODF = 0;
    uint16_t TokenInfo = 0;
    uint16_t UnusedSpace = 0;
    uint16_t PrKDF = 0;
    uint16_t PuKDF = 0;
    uint16_t CDF = 0;
    uint16_t DODF = 0;
    uint16_t AODF = 0;
    uint16_t PublicSpace = 0;
    uint16_t PrivateSpace = 0;
    uint16_t NumRsaKeys = 0;
    uint16_t NumPins = 0;
    uint8_t MinPukLen = 0;
    uint8_t MaxPukLen = 0;
    uint8_t MaxPukRetries = 0;
    uint8_t MinPinLen = 0;
    uint8_t MaxPinLen = 0;
    uint8_t MaxPinRetries = 0;
    std::string TransportPin;  // empty: none
    std::string PinPolicy;     // name of a policy under "Policies"; empty: none
    uint16_t NumFingerPrints = 0;
    uint16_t FingerPrintSize = 0;
    uint8_t FingerPrintThreshold = 0;
    uint8_t FingerPrintAlgorithm = 0;
    uint8_t JavaAppletType = 0;
    uint8_t NumericalPinForced = 0;
    uint8_t MinSignerPinLen = 0;
    uint8_t MaxSignerPinRetries = 0;
};
