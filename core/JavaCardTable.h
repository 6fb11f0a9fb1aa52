#pragma once

#include <cstddef>
#include <cstdint>

// The entry table of the Java Card management library, shared by the program and by the
// library we build ourselves. The table is an array of 8-byte slots; slot 0 holds the
// table's version and, in its second half, the number of entry slots that follow (0 when
// the library does not say). Slot n holds entry n.

struct JcTableHeader {
    uint32_t version;
    uint32_t entryCount;
};

union JcTableSlot {
    JcTableHeader header;
    void* entry;
};
static_assert(sizeof(JcTableSlot) == 8, "the table's slots are 8 bytes wide");

constexpr uint32_t JC_SLOT_IDENTIFY_CARD = 9;
constexpr uint32_t JC_SLOT_TERMINATE_APPLET = 16;
constexpr uint32_t JC_SLOT_QUERY_CARD_INFO = 21;

// The first table versions that offer the later entries.
constexpr uint32_t JC_VERSION_TERMINATE_APPLET = 6;
constexpr uint32_t JC_VERSION_QUERY_CARD_INFO = 8;

// The program's own result: the library cannot serve the call (not loaded, too old, or the
// reader of the slot cannot be named).
constexpr uint32_t JC_CANNOT_SERVE = 0x8000200A;

// Card information items.
constexpr uint32_t JC_ITEM_APPLET_VERSION = 0;  // 4 bytes
constexpr uint32_t JC_ITEM_RECYCLE_COUNTER = 1;  // 2 bytes: used, one more than the maximum
constexpr uint32_t JC_ITEM_CARD_FEATURES = 2;  // the address of a pointer; the caller frees the block

// What the program offers the identification entry.
constexpr size_t JC_IDENTIFICATION_CAPACITY = 16;

extern "C" {
// reader: NUL-terminated UTF-8. length: in, the bytes the buffer holds; out, the bytes written.
using JcIdentifyCardEntry = uint32_t (*)(const char* reader, unsigned char* identification, uint32_t* length);
using JcTerminateAppletEntry = uint32_t (*)(const char* reader);
// size: in, the bytes offered; out, the bytes used.
using JcQueryCardInfoEntry = uint32_t (*)(const char* reader, uint32_t item, void* data, uint32_t* size);
using JcGetFunctionListEntry = const JcTableSlot* (*)();
}
