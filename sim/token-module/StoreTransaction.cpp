#include "sim/token-module/StoreTransaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <iterator>
#include <memory>
#include <set>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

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

StoreStatus CStoreTransaction::TokenSerials(std::vector<std::string>& serials)
{
    serials.clear();
    struct CloseFolder {
        void operator()(DIR* folder) const { closedir(folder); }
    };
    std::unique_ptr<DIR, CloseFolder> folder(opendir((m_store.Folder() + "/tokens").c_str()));
    if (!folder && errno != ENOENT)
        return StoreStatus::Unreadable;
    const std::string suffix = ".token";
    while (const dirent* entry = folder ? readdir(folder.get()) : nullptr) {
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
    return StoreStatus::Ok;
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
    bool madeFolder = false;
    if (token.objectSet.empty() || !m_store.EnsureObjectsFolder(token.serial, madeFolder))
        return StoreStatus::Unwritable;
    // The new set's files are nobody's until the token's file names them.
    const auto undo = [&] {
        m_store.RemoveObjectSet(token.serial, token.objectSet);
        if (madeFolder)
            rmdir(m_store.ObjectsFolder(token.serial).c_str());
        return StoreStatus::Unwritable;
    };
    for (const auto& [id, object] : token.objects) {
        if (m_store.WriteFile(m_store.ObjectPath(token, id), FormatObjectFile(*object)) != StoreStatus::Ok)
            return undo();
    }
    text = FormatToken(token);
    if (m_store.WriteFile(m_store.TokenPath(token.serial), text) != StoreStatus::Ok)
        return undo();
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
    bool madeFolder = false;
    if (!m_store.EnsureObjectsFolder(token.serial, madeFolder) || !std::all_of(touched.begin(), firstNew, writeObject))
        return StoreStatus::Unwritable;
    // Files of the ids the change took are nobody's until the token's file counts them in.
    const auto undo = [&] {
        for (uint64_t id = loaded.firstNewId; id < token.nextObjectId; ++id)
            unlink(m_store.ObjectPath(token, id).c_str());
        if (madeFolder)
            rmdir(m_store.ObjectsFolder(token.serial).c_str());
        return StoreStatus::Unwritable;
    };
    // Every id the change took: one without an object must not find a file left over from a
    // change that was killed.
    for (uint64_t id = loaded.firstNewId; id < token.nextObjectId; ++id) {
        if (!writeObject(id))
            return undo();
    }
    if (fileChanged && m_store.WriteFile(m_store.TokenPath(token.serial), text) != StoreStatus::Ok)
        return undo();
    return StoreStatus::Ok;
}

void CStoreTransaction::RestoreReaders()
{
    if (m_readersText.empty())
        unlink(m_store.ReadersPath().c_str());
    else
        m_store.WriteFile(m_store.ReadersPath(), m_readersText);
}

StoreStatus CStoreTransaction::TakeBack(const std::vector<std::string>& added)
{
    for (const std::string& serial : added) {
        m_store.ForgetToken(serial);
        if (unlink(m_store.TokenPath(serial).c_str()) == 0)
            m_store.RemoveOtherObjectSets(serial, {});
    }
    return StoreStatus::Unwritable;
}

// The readers never name a token whose file is not there, whichever step fails or is killed:
// tokens added or changed are written first, then the readers, and deleted tokens are taken
// away last: each token's file under a temporary's name until every one is, then their
// objects, then their files. A step that fails puts back what the steps before it changed, so
// that the change is made whole or not at all; only a deleted token's objects, once removed,
// cannot come back, and a token whose files cannot all be removed stays listed. A token that
// was there and changed is not written back: no change alters one together with anything else.
StoreStatus CStoreTransaction::Commit(uint64_t counter)
{
    std::vector<std::string> added;
    for (auto& [serial, loaded] : m_tokens) {
        if (loaded.deleted)
            continue;
        std::string text;
        if (WriteToken(loaded, text) != StoreStatus::Ok) {
            m_store.ForgetToken(serial);
            return TakeBack(added);
        }
        if (loaded.originalText.empty())
            added.push_back(serial);
        loaded.token->objects.Settle();
        m_store.KeepToken(loaded.token, counter, std::move(text));
    }
    const std::string readersText = FormatReaders(m_readers);
    const bool readersChanged = readersText != m_readersText && !(m_readersText.empty() && m_readers.empty());
    if (readersChanged && m_store.WriteFile(m_store.ReadersPath(), readersText) != StoreStatus::Ok)
        return TakeBack(added);
    std::vector<std::pair<std::string, std::string>> aside;  // each deleted token's serial and temporary
    const auto putBack = [&] {
        for (const auto& [serial, name] : aside)
            rename(name.c_str(), m_store.TokenPath(serial).c_str());
        if (readersChanged)
            RestoreReaders();
        return TakeBack(added);
    };
    for (const auto& [serial, loaded] : m_tokens) {
        if (!loaded.deleted)
            continue;
        m_store.ForgetToken(serial);
        std::string temporary;
        if (!CSimStore::MoveAside(m_store.TokenPath(serial), temporary))
            return putBack();
        if (!temporary.empty())
            aside.emplace_back(serial, std::move(temporary));
    }
    // A token whose objects cannot all be removed goes back to its name, and the change is no
    // success; so does one whose own file cannot be removed.
    for (const auto& [serial, loaded] : m_tokens) {
        if (loaded.deleted && !m_store.RemoveOtherObjectSets(serial, {}))
            return putBack();
    }
    StoreStatus status = StoreStatus::Ok;
    for (const auto& [serial, temporary] : aside) {
        // Tried twice, as every removal in the store is: one failing call does not fail the change.
        const auto gone = [&temporary = temporary] { return unlink(temporary.c_str()) == 0 || errno == ENOENT; };
        if (!gone() && !gone()) {
            rename(temporary.c_str(), m_store.TokenPath(serial).c_str());
            status = StoreStatus::Unwritable;
        }
    }
    return status;
}

}  // namespace sim
