#include "sim/token-module/StoreTransaction.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <unistd.h>

#include "sim/token-module/RecordFormat.h"

namespace sim {

CStoreTransaction::CStoreTransaction(CSimStore& store, StoreStatus& status) : m_store(store)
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
        return loaded->second.deleted ? nullptr : &loaded->second.token;
    }
    LoadedToken loaded;
    result = m_store.ReadFile(m_store.TokenPath(serial), loaded.originalText);
    if (result != StoreStatus::Ok)
        return nullptr;
    if (!ParseToken(loaded.originalText, loaded.token) || loaded.token.serial != serial) {
        result = StoreStatus::Unreadable;
        return nullptr;
    }
    return &m_tokens.emplace(serial, std::move(loaded)).first->second.token;
}

bool CStoreTransaction::AddToken(SimToken token)
{
    StoreStatus status;
    if (Token(token.serial, &status) || status == StoreStatus::Unreadable)
        return false;
    const std::string serial = token.serial;
    LoadedToken& entry = m_tokens[serial];
    entry.deleted = false;
    entry.token = std::move(token);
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

StoreStatus CStoreTransaction::Commit()
{
    StoreStatus result = StoreStatus::Ok;
    // Tokens first: a reader never names a token whose file is not written yet.
    for (const auto& [serial, loaded] : m_tokens) {
        const std::string path = m_store.TokenPath(serial);
        if (loaded.deleted) {
            if (unlink(path.c_str()) != 0 && errno != ENOENT)
                result = StoreStatus::Unwritable;
            continue;
        }
        const std::string text = FormatToken(loaded.token);
        if (text != loaded.originalText && m_store.WriteFile(path, text) != StoreStatus::Ok)
            result = StoreStatus::Unwritable;
    }
    const std::string readersText = FormatReaders(m_readers);
    if (readersText != m_readersText && !(m_readersText.empty() && m_readers.empty()) &&
        m_store.WriteFile(m_store.ReadersPath(), readersText) != StoreStatus::Ok)
        result = StoreStatus::Unwritable;
    return result;
}

}  // namespace sim
