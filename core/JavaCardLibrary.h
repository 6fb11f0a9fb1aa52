#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <p11-kit/pkcs11.h>

#include "core/ByteBuffer.h"
#include "core/JavaCardTable.h"
#include "core/Module.h"

class CTokenState;

// The product's Java Card management library, loaded once; its absence is tolerated and
// every call then answers JC_CANNOT_SERVE.
class CJavaCardLibrary {
public:
    static CJavaCardLibrary& Instance();

    explicit CJavaCardLibrary(const char* fileName = "jovrenta.dll");
    CJavaCardLibrary(const CJavaCardLibrary&) = delete;
    CJavaCardLibrary& operator=(const CJavaCardLibrary&) = delete;

    bool IsLoaded() const { return m_table != nullptr; }
    uint32_t GetVersion() const { return m_table ? m_table[0].header.version : 0; }

    // The identification of the card in the reader, at most JC_IDENTIFICATION_CAPACITY bytes.
    uint32_t IdentifyCard(const std::string& readerName, CByteBuffer& identification) const;
    uint32_t TerminateApplet(const std::string& readerName) const;
    uint32_t QueryCardInfo(const std::string& readerName, uint32_t item, void* data, uint32_t* size) const;

private:
    void* Entry(uint32_t slot, uint32_t minimumVersion) const;

    CModule m_module;
    const JcTableSlot* m_table = nullptr;
    // The token monitor and the window's commands call the library from threads of their own;
    // nothing says it takes two calls at once.
    mutable std::mutex m_oneCallAtATime;
};

CJavaCardLibrary& GetJavaCardLibrary();
// Unloads the library, so that a second start in one process loads it afresh from that start's
// folders; nothing may be inside or holding it meanwhile.
void ReleaseJavaCardLibrary();

// Terminates the current applet of the card in the slot's reader.
uint32_t JcTerminateApplet(CK_SLOT_ID slot);
// Queries an information item of the card in the slot's reader: the one the record names when
// it knows its reader, so that no token module call is made for it.
uint32_t JcQueryCardInfo(const CTokenState* state, CK_SLOT_ID slot, uint32_t item, void* data, uint32_t* size);
// The Java Card library's recycle counter of the card in the slot's reader: recycles used,
// and one more than the recycles allowed; nothing when the library cannot say.
std::optional<std::pair<unsigned, unsigned>> QueryRecycleCounter(const CTokenState& record, CK_SLOT_ID slot);

// The names of the Java Card card-type properties, as registry value names.
extern const char* const JavaCardPropertyNames[22];
