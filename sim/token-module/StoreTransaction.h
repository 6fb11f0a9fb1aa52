#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/token-module/SimRecords.h"
#include "sim/token-module/SimStore.h"

namespace sim {

// The view of the store that one change works on, under the store's exclusive lock. The
// readers are loaded at the start; tokens are loaded when first asked for. Whatever the
// change leaves different from what it found is written when it ends.
class CStoreTransaction {
public:
    // lock: the store's exclusive lock, held for the whole change.
    CStoreTransaction(CSimStore& store, int lock, StoreStatus& status);

    // Unreadable when the readers file exists but cannot be parsed; nothing is written then.
    StoreStatus Status() const { return m_readersStatus; }
    std::vector<SimReader>& Readers() { return m_readers; }
    SimReader* FindReader(const std::string& name);
    SimReader* FindReader(CK_SLOT_ID slot);
    SimReader* ReaderHolding(const std::string& serial);

    // The token with that serial, or null with the reason.
    SimToken* Token(const std::string& serial, StoreStatus* status = nullptr);
    // Adds a token; false when one with that serial exists already.
    bool AddToken(SimToken token);
    void DeleteToken(const std::string& serial);
    // Serials of every token in the store, in file-name order; Unreadable when the tokens
    // folder cannot be listed.
    StoreStatus TokenSerials(std::vector<std::string>& serials);

    // Writes what changed, the change counted as counter; the store's status.
    StoreStatus Commit(uint64_t counter);

private:
    struct LoadedToken {
        std::string originalText;  // of the token's file; empty for a token added by this change
        uint64_t firstNewId = 0;   // objects from this id on are new
        bool deleted = false;
        std::shared_ptr<SimToken> token;
    };

    // Writes the token's file and the object files that changed; the text of its file. A
    // failure leaves no file of the change behind.
    StoreStatus WriteToken(LoadedToken& loaded, std::string& text);
    // Every object as a new object set, then the token's file that names it.
    StoreStatus WriteObjectSet(SimToken& token, std::string& text);
    // Puts the readers file back as the change found it.
    void RestoreReaders();
    // After a step of the commit failed: takes away again the tokens the change added.
    StoreStatus TakeBack(const std::vector<std::string>& added);

    CSimStore& m_store;
    int m_lock;
    StoreStatus m_readersStatus = StoreStatus::Ok;
    std::string m_readersText;
    std::vector<SimReader> m_readers;
    std::map<std::string, LoadedToken> m_tokens;
};

}  // namespace sim
