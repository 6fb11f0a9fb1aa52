#include "sim/javacard/SimTokenAccess.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "sim/token-module/RecordFormat.h"
#include "sim/token-module/SimStore.h"
#include "sim/token-module/StoreTransaction.h"
#include "sim/token-module/TokenFactory.h"

namespace simjc {

namespace {

const sim::SimReader* FindReader(const std::vector<sim::SimReader>& readers, const std::string& name)
{
    const auto found =
        std::find_if(readers.begin(), readers.end(), [&](const sim::SimReader& reader) { return reader.name == name; });
    return found == readers.end() ? nullptr : &*found;
}

}  // namespace

// The store is rebuilt whenever the default folder differs from the one the kept store was opened
// on, so a change of machine root between calls gets a fresh store; the mutex keeps concurrent
// callers from building two.
std::shared_ptr<sim::CSimStore> ProcessStore()
{
    static std::mutex mutex;
    static std::shared_ptr<sim::CSimStore> store;
    const std::string folder = sim::CSimStore::DefaultFolder();
    std::lock_guard<std::mutex> guard(mutex);
    if (!store || store->Folder() != folder)
        store = std::make_shared<sim::CSimStore>(folder);
    return store;
}

bool FindToken(const std::string& reader, SimToken& token)
{
    const std::shared_ptr<sim::CSimStore> store = ProcessStore();
    std::shared_ptr<const std::vector<sim::SimReader>> readers;
    if (store->SharedReaders(readers) != sim::StoreStatus::Ok)
        return false;
    const sim::SimReader* holder = FindReader(*readers, reader);
    std::shared_ptr<const sim::SimToken> stored;
    if (!holder || holder->token.empty() || store->SharedToken(holder->token, stored) != sim::StoreStatus::Ok)
        return false;
    std::string modelId;
    // The stored model is hex text; a model that does not decode counts as no token.
    if (!sim::FromHex(stored->model, modelId))
        return false;
    token.modelId.assign(modelId.begin(), modelId.end());
    // Tests the hex text, not the decoded bytes: "19C10400000D0000" matches because its first two
    // characters are "19".
    token.javaCard = stored->model.rfind("18", 0) == 0 || stored->model.rfind("19", 0) == 0;
    return true;
}

bool BlankToken(sim::CStoreTransaction& transaction, const std::string& reader)
{
    sim::SimReader* holder = transaction.FindReader(reader);
    sim::SimToken* token = holder && !holder->token.empty() ? transaction.Token(holder->token) : nullptr;
    if (!token)
        return false;
    // An empty card: the same chip (serial, model, maker), nothing on it.
    sim::SimToken blank = sim::MakeToken(token->serial);
    blank.model = token->model;
    blank.manufacturer = token->manufacturer;
    *token = blank;
    // The card went through a reset: the module sees it as removed and inserted again.
    ++holder->insertions;
    return true;
}

}  // namespace simjc
