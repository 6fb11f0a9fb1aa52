#pragma once

#include <cstdint>

#include "core/JavaCardTable.h"

// The entries of the Java Card library stand-in. Each reads the answers configured for the
// reader (kestrova-sim javacard) and the simulated token in it.
namespace simjc {

// ISO 7816 status words that the stand-in answers with.
constexpr uint32_t SW_WRONG_LENGTH = 0x6700;
constexpr uint32_t SW_CONDITIONS_NOT_SATISFIED = 0x6985;
constexpr uint32_t SW_NOT_FOUND = 0x6A82;
constexpr uint32_t SW_BAD_PARAMETER = 0x6A86;
constexpr uint32_t SW_UNKNOWN_ERROR = 0x6F00;

uint32_t IdentifyCard(const char* reader, unsigned char* identification, uint32_t* length);
uint32_t TerminateApplet(const char* reader);
uint32_t QueryCardInfo(const char* reader, uint32_t item, void* data, uint32_t* size);

// The table for the configured version; it holds only the entries that version offers.
const JcTableSlot* FunctionTable();

}  // namespace simjc
