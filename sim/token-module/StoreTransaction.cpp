#include "sim/token-module/StoreTransaction.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <iterator>
#include <memory>
#include <set>
#include <sys/random.h>
#include <unistd.h>

#include "sim/token-module/RecordFormat.h"

namespace sim {

CStoreTransaction::CStoreTransaction(CSimStore& store, int lock, StoreStatus& status) : m_store(store), m_lock(lock)
{
    const StoreStatus read = m_store.ReadFile(m_store.ReadersPath(), m_readersText);
    if (read == StoreStatus::Missing) {
        m_readersText.clear();
        return;
    }
    if (read != StoreStatus::Ok || !ParseReaders(m_readersText, m_readers))
        status = StoreStatus::Unreadable;
}

SimReader* CStoreTransaction::FindReader(const std::string& name)
{
    const auto found = std::find_if(m_readers.begin(), m_readers.end(),
                                    [&](const SimReader& reader) { return reader.name == name; });
    return found == m_readers.end() ? nullptr : &*found;
}

SimReader* CStoreTransaction::FindReader(CK_SLOT_ID slot)
{
    const auto found = std::find_if(m_readers.begin(), m_readers.end(),
                                    [&](const SimReader& reader) { return reader.slot == slot; });
    return found == m_readers.end() ? nullptr : &*found;
}

SimReader* CStoreTransaction::ReaderHolding(const std::string& serial)
{
    const auto found = std::find_if(m_readers.begin(), m_readers.end(),
                                    [&](const SimReader& reader) { return reader.token == serial; });
    return serial.empty() || found == m_readers.end() ? nullptr : &*found;
}

SimToken* CStoreTransaction::Token(const std::string& serial, StoreStatus* status)
{
    StoreStatus ignored;
    StoreStatus& result = status ? *status : ignored;
    if (const auto loaded = m_tokens.find(serial); loaded != m_tokens.end()) {
        result = loaded->second.deleted ? StoreStatus::Missing : StoreStatus::Ok;
        return loaded->second.deleted ? nullptr : loaded->second.token.get();
    }
    LoadedToken loaded;
    result = m_store.TakeToken(m_lock, serial, loaded.token);
    if (result != StoreStatus::Ok)
        return nullptr;
    loaded.originalText = FormatToken(*loaded.token);
    loaded.firstNewId = loaded.token->nextObjectId;
    return m_tokens.emplace(serial, std::move(loaded)).first->second.token.get();
}

bool CStoreTransaction::AddToken(SimToken token)
{
    StoreStatus status;
    if (Token(token.serial, &status) || status == StoreStatus::Unreadable)
        return false;
    const std::string serial = token.serial;
    LoadedToken& entry = m_tokens[serial];
    entry.deleted = false;
    entry.originalText.clear();
    entry.firstNewId = 0;
    entry.token = std::make_shared<SimToken>(std::move(token));
    entry.token->objectSet.clear();
    return true;
}

void CStoreTransaction::DeleteToken(const std::string& serial)
{
    m_tokens[serial].deleted = true;
}

std::vector<std::string> CStoreTransaction::TokenSerials()
{
    std::vector<std::string> serials;
    struct CloseFolder {
        void operator()(DIR* folder) const { closedir(folder); }
    };
    std::unique_ptr<DIR, CloseFolder> folder(opendir((m_store.Folder() + "/tokens").c_str()));
    if (!folder)
        return serials;
    const std::string suffix = ".token";
    while (const dirent* entry = readdir(folder.get())) {
        const std::string name = entry->d_name;
        std::string serial;
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            FromHex(name.substr(0, name.size() - suffix.size()), serial))
            serials.push_back(serial);
    }
    for (const auto& [serial, loaded] : m_tokens) {
        if (!loaded.deleted && std::find(serials.begin(), serials.end(), serial) == serials.end())
            serials.push_back(serial);
    }
    std::sort(serials.begin(), serials.end());
    return serials;
}

namespace {

// A name for a token's next object set, unlike any it had.
std::string NewObjectSet()
{
    uint64_t random = 0;
    if (getrandom(&random, sizeof(random), 0) != sizeof(random))
        return {};
    return ToHex(std::string(reinterpret_cast<const char*>(&random), sizeof(random)));
}

}  // namespace

StoreStatus CStoreTransaction::WriteObjectSet(SimToken& token, std::string& text)
{
    token.objectSet = NewObjectSet();
    if (token.objectSet.empty() || !m_store.EnsureObjectsFolder(token.serial))
        return StoreStatus::Unwritable;
    for (const auto& [id, object] : token.objects) {
        if (m_store.WriteFile(m_store.ObjectPath(token, id), FormatObjectFile(*object)) != StoreStatus::Ok)
            return StoreStatus::Unwritable;
    }
    text = FormatToken(token);
    if (m_store.WriteFile(m_store.TokenPath(token.serial), text) != StoreStatus::Ok)
        return StoreStatus::Unwritable;
    m_store.RemoveOtherObjectSets(token.serial, token.objectSet);
    return StoreStatus::Ok;
}

// One object changed or gone is one rename or removal. New objects are written first: their
// ids are not below the next id the token's file gives until that file is written. Any other
// change goes to a new object set.
StoreStatus CStoreTransaction::WriteToken(LoadedToken& loaded, std::string& text)
{
    SimToken& token = *loaded.token;
    const std::set<uint64_t>& touched = token.objects.Touched();
    const auto firstNew = touched.lower_bound(loaded.firstNewId);
    const auto changedBefore = static_cast<size_t>(std::distance(touched.begin(), firstNew));
    text = FormatToken(token);
    const bool fileChanged = text != loaded.originalText;
    if (!fileChanged && touched.empty() && !token.objects.Renewed())
        return StoreStatus::Ok;
    if (token.objectSet.empty() || token.objects.Renewed() || changedBefore > 1 ||
        (changedBefore == 1 && (fileChanged || firstNew != touched.end())))
        return WriteObjectSet(token, text);
    auto writeObject = [&](uint64_t id) {
        const SimObject* object = token.FindObject(id);
        const std::string path = m_store.ObjectPath(token, id);
        return object ? m_store.WriteFile(path, FormatObjectFile(*object)) == StoreStatus::Ok
                      : unlink(path.c_str()) == 0 || errno == ENOENT;
    };
    if (!m_store.EnsureObjectsFolder(token.serial) || !std::all_of(touched.begin(), firstNew, writeObject))
        return StoreStatus::Unwritable;
    // Every id the change took: one without an object must not find a file left over from a
    // change that was killed.
    for (uint64_t id = loaded.firstNewId; id < token.nextObjectId; ++id) {
        if (!writeObject(id))
            return StoreStatus::Unwritable;
    }
    return fileChanged ? m_store.WriteFile(m_store.TokenPath(token.serial), text) : StoreStatus::Ok;
}

StoreStatus CStoreTransaction::Commit(uint64_t counter)
{
    StoreStatus result = StoreStatus::Ok;
    // Tokens first: a reader never names a token whose file is not written yet.
    for (auto& [serial, loaded] : m_tokens) {
        if (loaded.deleted) {
            m_store.ForgetToken(serial);
            if (unlink(m_store.TokenPath(serial).c_str()) != 0 && errno != ENOENT)
                result = StoreStatus::Unwritable;
            else
                m_store.RemoveOtherObjectSets(serial, {});
            continue;
        }
        std::string text;
        if (WriteToken(loaded, text) != StoreStatus::Ok) {
            result = StoreStatus::Unwritable;
            m_store.ForgetToken(serial);
            continue;
        }
        loaded.token->objects.Settle();
        m_store.KeepToken(loaded.token, counter, std::move(text));
    }
    const std::string readersText = FormatReaders(m_readers);
    if (readersText != m_readersText && !(m_readersText.empty() && m_readers.empty()) &&
        m_store.WriteFile(m_store.ReadersPath(), readersText) != StoreStatus::Ok)
        result = StoreStatus::Unwritable;
    return result;
}

}  // namespace sim
