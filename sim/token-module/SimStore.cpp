#include "sim/token-module/SimStore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/Paths.h"
#include "sim/token-module/RecordFormat.h"
#include "sim/token-module/StoreTransaction.h"

namespace sim {

namespace {

const char kLockName[] = ".lock";
const char kTokenSuffix[] = ".token";
const char kObjectsSuffix[] = ".objects";
const char kObjectSuffix[] = ".object";

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The store's lock on a descriptor of its own, so that threads of one process exclude
// each other just as processes do. Only a change makes the lock file: a reader that finds none (a
// store never written, or one being removed) reads without it, so that a process that only looks
// at the store never puts a file back into a folder that `rm -rf` is emptying.
platform::FileDescriptor LockStore(const std::string& folder, bool exclusive)
{
    const std::string path = folder + "/" + kLockName;
    if (exclusive)
        return platform::LockFile(path, 0600, LOCK_EX);
    platform::FileDescriptor lock(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (lock && platform::RetryFlock(lock.Get(), LOCK_SH) != 0)
        lock.Close();
    return lock;
}

// The change counter: the first eight bytes of the lock file; 0 while no change has
// counted (an empty lock file).
bool ReadCounter(int lock, uint64_t& counter)
{
    unsigned char bytes[sizeof(counter)];
    const ssize_t read = pread(lock, bytes, sizeof(bytes), 0);
    if (read < 0)
        return false;
    counter = 0;
    if (read == sizeof(bytes))
        std::memcpy(&counter, bytes, sizeof(counter));
    return true;
}

// A store that had no counter starts at a random one, so that a store removed and made
// anew never shows a process a counter it remembers from the old one.
bool MoveCounter(int lock, uint64_t& counter)
{
    if (!ReadCounter(lock, counter))
        return false;
    if (counter == 0 && getrandom(&counter, sizeof(counter), 0) != sizeof(counter))
        return false;
    ++counter;
    return pwrite(lock, &counter, sizeof(counter), 0) == sizeof(counter);
}

// Far beyond what a token with a full card of objects takes: a bound on what a damaged or
// hostile file costs to read.
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

// A name WriteFile gives its temporary: one of the store's files and six characters of
// mkostemp(). In the store's own folder the files are the readers and the script; in the
// others their names end with the suffix.
bool IsTemporaryName(const std::string& name, const std::string& suffix)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 7 ||
        !std::all_of(name.begin() + dot + 1, name.end(), [](unsigned char c) { return std::isalnum(c); }))
        return false;
    const std::string base = name.substr(0, dot);
    if (!suffix.empty())
        return EndsWith(base, suffix) && base.size() > suffix.size();
    return base == "readers" || base == "script";
}

struct CloseFolder {
    void operator()(DIR* open) const { closedir(open); }
};

// Tells the watch, once a change has ended, that this process wrote.
class CNoteWrites {
public:
    explicit CNoteWrites(CStoreChanges& changes) : m_changes(changes) {}
    ~CNoteWrites() { m_changes.Wrote(); }
    CNoteWrites(const CNoteWrites&) = delete;
    CNoteWrites& operator=(const CNoteWrites&) = delete;

private:
    CStoreChanges& m_changes;
};
using FolderListing = std::unique_ptr<DIR, CloseFolder>;

// Puts the new file in the old one's place by swapping their names and removing the old one
// then; false, with nothing changed, when there is no old file, the file system cannot swap,
// or the old one is not a file. A file renamed over another is written out to the disk at
// once by ext4, and removing the one it replaced waits for that write: a token's file,
// replaced on every change of it, made each object created wait for the disk, and longer the
// busier the disk was. Swapped names leave it to be written out in the background. Once
// swapped, the new file is in place whatever follows: an old file that cannot be removed (or
// a kill before its removal) stays under the temporary's name, which the next opening of the
// store removes.
bool ReplaceByExchange(const std::string& temporary, const std::string& path)
{
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0)
        return false;
    unlink(temporary.c_str());
    return true;
}

void RemoveTemporaries(const std::string& folder, const std::string& suffix)
{
    FolderListing listing(opendir(folder.c_str()));
    if (!listing)
        return;
    while (const dirent* entry = readdir(listing.get())) {
        struct stat info {};
        if (IsTemporaryName(entry->d_name, suffix) &&
            fstatat(dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            unlinkat(dirfd(listing.get()), entry->d_name, 0);
    }
}

}  // namespace

CSimStore::CSimStore(std::string folder)
    : m_folder(std::move(folder)),
      m_changes({m_folder, m_folder + "/tokens"}, [](const std::string& name) {
          return name == kLockName || IsTemporaryName(name, "") || IsTemporaryName(name, kTokenSuffix);
      })
{
    RemoveStaleTemporaries();
}

// A process killed while it wrote leaves its temporary file behind. A writer holds the
// exclusive lock for as long as its temporary exists, so whoever holds that lock may remove
// every one. When another process holds it now, the next opening of the store cleans up:
// opening never waits for the lock.
// Objects are written before the token's file that names them, and a deleted token's file
// goes aside before its objects: an objects folder without its token's file is left over from
// a change that failed or was killed half way.
void CSimStore::RemoveStaleTemporaries()
{
    if (access(m_folder.c_str(), F_OK) != 0)
        return;
    const platform::FileDescriptor lock = platform::LockFile(m_folder + "/" + kLockName, 0600, LOCK_EX | LOCK_NB);
    if (!lock)
        return;
    RemoveTemporaries(m_folder, "");
    const std::string tokens = m_folder + "/tokens";
    RemoveTemporaries(tokens, kTokenSuffix);
    FolderListing listing(opendir(tokens.c_str()));
    while (const dirent* entry = listing ? readdir(listing.get()) : nullptr) {
        const std::string name = entry->d_name;
        if (!EndsWith(name, kObjectsSuffix))
            continue;
        std::string serial;
        if (FromHex(name.substr(0, name.size() - std::strlen(kObjectsSuffix)), serial) &&
            access(TokenPath(serial).c_str(), F_OK) != 0 && errno == ENOENT)
            RemoveOtherObjectSets(serial, {});
        else
            RemoveTemporaries(tokens + "/" + name, kObjectSuffix);
    }
}

std::string CSimStore::DefaultFolder()
{
    return platform::MachineRoot() + "/sim";
}

std::string CSimStore::TokenPath(const std::string& serial) const
{
    return m_folder + "/tokens/" + ToHex(serial) + kTokenSuffix;
}

std::string CSimStore::ObjectsFolder(const std::string& serial) const
{
    return m_folder + "/tokens/" + ToHex(serial) + kObjectsSuffix;
}

bool CSimStore::EnsureObjectsFolder(const std::string& serial, bool& made) const
{
    made = mkdir(ObjectsFolder(serial).c_str(), 0700) == 0;
    return made || errno == EEXIST;
}

std::string CSimStore::ObjectPath(const SimToken& token, uint64_t id) const
{
    return ObjectsFolder(token.serial) + "/" + token.objectSet + "-" + std::to_string(id) + kObjectSuffix;
}

// The machine root itself may not exist yet on a fresh system: every missing folder on the
// way is made. Once the store is there, that is one look.
bool CSimStore::EnsureFolders()
{
    const std::string tokens = m_folder + "/tokens";
    if (mkdir(tokens.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    for (size_t end = tokens.find('/', 1); ; end = tokens.find('/', end + 1)) {
        const std::string folder = tokens.substr(0, end);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (end == std::string::npos)
            return true;
    }
}

// Only a regular file of a sane size is read, and never waited on: a FIFO or a device put in
// a file's place must not hang every process that uses the store (and the program's GUI
// thread waiting for the module's lock).
StoreStatus CSimStore::ReadFile(const std::string& path, std::string& text)
{
    switch (platform::ReadWholeFile(path, text, 0, nullptr, kMaxFileSize)) {
    case platform::WholeFileResult::Read:
        return StoreStatus::Ok;
    case platform::WholeFileResult::Missing:
        return StoreStatus::Missing;
    default:
        return StoreStatus::Unreadable;
    }
}

// What a killed process wrote stays: the store is a card's stand-in and guards against kills,
// not against the machine losing power. Syncing every file cost a token of many objects more
// than all else its filling does.
StoreStatus CSimStore::WriteFile(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".XXXXXX";
    platform::FileDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (!file)
        return StoreStatus::Unwritable;
    const bool written = platform::WriteAll(file.Get(), text);
    if (!file.Close() || !written ||
        (!ReplaceByExchange(temporary, path) && rename(temporary.c_str(), path.c_str()) != 0)) {
        unlink(temporary.c_str());
        return StoreStatus::Unwritable;
    }
    return StoreStatus::Ok;
}

bool CSimStore::MoveAside(const std::string& path, std::string& aside)
{
    aside = path + ".XXXXXX";
    const platform::FileDescriptor placeholder(mkostemp(aside.data(), O_CLOEXEC));
    if (placeholder && rename(path.c_str(), aside.c_str()) == 0)
        return true;
    const bool missing = placeholder && errno == ENOENT;
    if (placeholder)
        unlink(aside.c_str());
    aside.clear();
    return missing;
}

template <typename Value>
bool CSimStore::FromCache(const Parsed<Value>& cached, uint64_t epoch, std::shared_ptr<const Value>& value)
{
    // Nothing was written in the store's folders since the value was read (the watch would have
    // told), whatever the file's times say: a value read in the tick its file was written is
    // as current as any other, and is not read again for each call in that tick.
    std::lock_guard<std::mutex> guard(m_cacheMutex);
    if (!cached.value || cached.epoch != epoch)
        return false;
    value = cached.value;
    return true;
}

namespace {

// A file that is not there cannot change unseen: whatever appears in its place has a stamp.
bool Settled(const platform::FileStamp& stamp)
{
    return !stamp.exists || stamp.IsSettled();
}

}  // namespace

template <typename Value, typename Parse>
StoreStatus CSimStore::ReadParsed(int lock, const Source& source, Parsed<Value>& cached, Parse parse,
                                  std::shared_ptr<const Value>& value, uint64_t epoch)
{
    // Without the lock or the counter nothing tells whether the cache is still right.
    Parsed<Value> seen;
    const bool known = lock >= 0 && ReadCounter(lock, seen.counter) && platform::StampOfFile(source.path, seen.stamp) &&
                       (source.companion.empty() || platform::StampOfFile(source.companion, seen.companion));
    seen.settled = known && Settled(seen.stamp) && Settled(seen.companion);
    std::shared_ptr<Value> candidate;
    std::string candidateText;
    if (known) {
        std::lock_guard<std::mutex> guard(m_cacheMutex);
        if (cached.value && cached.stamp == seen.stamp && cached.companion == seen.companion) {
            // Settled stamps that stayed tell that nothing of the value was replaced, whatever
            // else the counter counted.
            if (cached.settled) {
                cached.counter = seen.counter;
                cached.epoch = epoch != 0 ? epoch : cached.epoch;
                value = cached.value;
                return StoreStatus::Ok;
            }
            if (cached.counter == seen.counter) {
                candidate = cached.value;
                candidateText = cached.text;
            }
        }
    }
    const StoreStatus read = ReadFile(source.path, seen.text);
    const bool empty = read == StoreStatus::Missing && source.emptyWhenMissing;
    if (read != StoreStatus::Ok && !empty)
        return read;
    if (!candidate || seen.text != candidateText) {
        candidate = std::make_shared<Value>();
        if (!empty && !parse(seen.text, *candidate))
            return StoreStatus::Unreadable;
    }
    seen.value = candidate;
    seen.epoch = epoch;
    if (known) {
        std::lock_guard<std::mutex> guard(m_cacheMutex);
        cached = std::move(seen);
    }
    value = std::move(candidate);
    return StoreStatus::Ok;
}

// Files are only ever replaced by rename, and a token's objects before the file that counts
// them in: a file, and then its companion, found with the settled stamps of the cached value
// held it the whole time between the two looks, so the value was current then. A writer at
// work meanwhile is a change that comes after. Nothing needs the lock for that.
template <typename Value>
bool CSimStore::StillCurrent(const Source& source, Parsed<Value>& cached, uint64_t epoch,
                             std::shared_ptr<const Value>& value)
{
    platform::FileStamp stamp;
    platform::FileStamp companion;
    if (!platform::StampOfFile(source.path, stamp) ||
        (!source.companion.empty() && !platform::StampOfFile(source.companion, companion)))
        return false;
    std::lock_guard<std::mutex> guard(m_cacheMutex);
    if (!cached.value || !cached.settled || cached.stamp != stamp || cached.companion != companion)
        return false;
    cached.epoch = epoch;
    value = cached.value;
    return true;
}

template <typename Value, typename Parse>
StoreStatus CSimStore::SharedParsed(const Source& source, Parsed<Value>& cached, Parse parse,
                                    std::shared_ptr<const Value>& value)
{
    const uint64_t epoch = m_changes.Epoch();
    if (FromCache(cached, epoch, value) || StillCurrent(source, cached, epoch, value))
        return StoreStatus::Ok;
    const platform::FileDescriptor lock = LockStore(m_folder, false);
    return ReadParsed(lock ? lock.Get() : -1, source, cached, parse, value, epoch);
}

StoreStatus CSimStore::SharedReaders(std::shared_ptr<const std::vector<SimReader>>& readers)
{
    return SharedParsed({ReadersPath(), {}, true}, m_readers, ParseReaders, readers);
}

StoreStatus CSimStore::SharedScript(std::shared_ptr<const SimScript>& script)
{
    return SharedParsed({ScriptPath(), {}, true}, m_script, ParseScript, script);
}

template <typename Value>
CSimStore::Parsed<Value>& CSimStore::CacheEntry(std::map<std::string, Parsed<Value>>& cache, const std::string& key)
{
    std::lock_guard<std::mutex> guard(m_cacheMutex);
    return cache[key];
}

StoreStatus CSimStore::SharedText(const std::string& name, std::shared_ptr<const std::string>& text)
{
    const auto keep = [](const std::string& read, std::string& value) {
        value = read;
        return true;
    };
    return SharedParsed({m_folder + "/" + name, {}, true}, CacheEntry(m_texts, name), keep, text);
}

CSimStore::Source CSimStore::TokenSource(const std::string& serial) const
{
    return {TokenPath(serial), ObjectsFolder(serial), false};
}

std::function<bool(const std::string&, SimToken&)> CSimStore::TokenParser(const std::string& serial)
{
    return [this, serial](const std::string& text, SimToken& parsed) {
        if (!ParseToken(text, parsed) || parsed.serial != serial || !ReadObjects(parsed))
            return false;
        // An object put in by hand may have an id the token would give again.
        if (!parsed.objects.empty())
            parsed.nextObjectId = std::max(parsed.nextObjectId, std::prev(parsed.objects.end())->first + 1);
        return true;
    };
}

StoreStatus CSimStore::SharedToken(const std::string& serial, std::shared_ptr<const SimToken>& token)
{
    return SharedParsed(TokenSource(serial), CacheEntry(m_tokens, serial), TokenParser(serial), token);
}

// The files of the token's object set with an id below its next one; any other file is left
// over from a change that was killed before it counted the file in.
bool CSimStore::ReadObjects(SimToken& token)
{
    if (token.objectSet.empty())
        return true;
    const std::string folder = ObjectsFolder(token.serial);
    FolderListing listing(opendir(folder.c_str()));
    if (!listing)
        return errno == ENOENT;
    const std::string prefix = token.objectSet + "-";
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, kObjectSuffix))
            continue;
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(kObjectSuffix));
        char* end = nullptr;
        errno = 0;
        const unsigned long long id = std::strtoull(number.c_str(), &end, 10);
        if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0])) || *end || errno ||
            id >= token.nextObjectId)
            continue;
        std::string text;
        SimObject object;
        if (ReadFile(folder + "/" + name, text) != StoreStatus::Ok || !ParseObjectFile(text, object) ||
            object.id != id || token.FindObject(id))
            return false;
        token.objects.Put(std::move(object));
    }
    if (!token.objects.Renewed())
        token.objects.Settle();
    return true;
}

StoreStatus CSimStore::TakeToken(int lock, const std::string& serial, std::shared_ptr<SimToken>& token)
{
    std::shared_ptr<const SimToken> shared;
    if (const StoreStatus status = ReadParsed(lock, TokenSource(serial), CacheEntry(m_tokens, serial), TokenParser(serial), shared, 0);
        status != StoreStatus::Ok)
        return status;
    {
        std::lock_guard<std::mutex> guard(m_cacheMutex);
        Parsed<SimToken>& cached = m_tokens[serial];
        if (cached.value == shared)
            cached.value.reset();
    }
    // Made as a changeable token by ReadParsed, and now nobody else's.
    token = shared.use_count() == 1 ? std::const_pointer_cast<SimToken>(shared) : std::make_shared<SimToken>(*shared);
    return StoreStatus::Ok;
}

void CSimStore::KeepToken(const std::shared_ptr<SimToken>& token, uint64_t counter, std::string text)
{
    Parsed<SimToken> kept;
    kept.counter = counter;
    if (!platform::StampOfFile(TokenPath(token->serial), kept.stamp) || !kept.stamp.exists ||
        !platform::StampOfFile(ObjectsFolder(token->serial), kept.companion))
        return ForgetToken(token->serial);
    kept.settled = Settled(kept.stamp) && Settled(kept.companion);
    kept.text = std::move(text);
    kept.value = token;
    std::lock_guard<std::mutex> guard(m_cacheMutex);
    m_tokens[token->serial] = std::move(kept);
}

void CSimStore::ForgetToken(const std::string& serial)
{
    std::lock_guard<std::mutex> guard(m_cacheMutex);
    m_tokens[serial] = {};
}

bool CSimStore::RemoveObjectFiles(const std::string& serial, const std::function<bool(const std::string& name)>& chosen)
{
    FolderListing listing(opendir(ObjectsFolder(serial).c_str()));
    if (!listing && errno != ENOENT)
        listing.reset(opendir(ObjectsFolder(serial).c_str()));
    if (!listing)
        return errno == ENOENT;
    bool removed = true;
    const auto gone = [&](const char* name) {
        return unlinkat(dirfd(listing.get()), name, 0) == 0 || errno == ENOENT;
    };
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && chosen(name) && !gone(entry->d_name) && !gone(entry->d_name))
            removed = false;
    }
    return removed;
}

bool CSimStore::RemoveOtherObjectSets(const std::string& serial, const std::string& kept)
{
    const std::string prefix = kept + "-";
    const bool removed = RemoveObjectFiles(serial, [&](const std::string& name) {
        return kept.empty() || name.compare(0, prefix.size(), prefix) != 0;
    });
    const auto folderGone = [&] { return rmdir(ObjectsFolder(serial).c_str()) == 0 || errno == ENOENT; };
    return removed && (!kept.empty() || folderGone() || folderGone());
}

void CSimStore::RemoveObjectSet(const std::string& serial, const std::string& set)
{
    const std::string prefix = set + "-";
    RemoveObjectFiles(serial, [&](const std::string& name) { return name.compare(0, prefix.size(), prefix) == 0; });
}

StoreStatus CSimStore::LoadReaders(std::vector<SimReader>& readers)
{
    std::shared_ptr<const std::vector<SimReader>> shared;
    const StoreStatus status = SharedReaders(shared);
    if (status == StoreStatus::Ok)
        readers = *shared;
    return status;
}

StoreStatus CSimStore::LoadToken(const std::string& serial, SimToken& token)
{
    std::shared_ptr<const SimToken> shared;
    const StoreStatus status = SharedToken(serial, shared);
    if (status == StoreStatus::Ok)
        token = *shared;
    return status;
}

StoreStatus CSimStore::Change(const std::function<void(CStoreTransaction&)>& edit)
{
    const CNoteWrites noted(m_changes);
    if (!EnsureFolders())
        return StoreStatus::Unwritable;
    const platform::FileDescriptor lock = LockStore(m_folder, true);
    if (!lock)
        return StoreStatus::Unwritable;
    StoreStatus status = StoreStatus::Ok;
    CStoreTransaction transaction(*this, lock.Get(), status);
    if (status != StoreStatus::Ok)
        return status;
    edit(transaction);
    // Counted before anything is written: a reader that saw the old files under the old
    // counter never takes new files for them.
    uint64_t counter = 0;
    if (!MoveCounter(lock.Get(), counter))
        return StoreStatus::Unwritable;
    return transaction.Commit(counter);
}

StoreStatus CSimStore::ChangeScript(const std::function<void(SimScript&)>& edit)
{
    const CNoteWrites noted(m_changes);
    if (!EnsureFolders())
        return StoreStatus::Unwritable;
    const platform::FileDescriptor lock = LockStore(m_folder, true);
    if (!lock)
        return StoreStatus::Unwritable;
    std::string text;
    const StoreStatus read = ReadFile(ScriptPath(), text);
    SimScript script;
    if ((read != StoreStatus::Ok && read != StoreStatus::Missing) || !ParseScript(text, script))
        return StoreStatus::Unreadable;
    edit(script);
    const std::string changed = FormatScript(script);
    if (changed == text)
        return StoreStatus::Ok;
    if (script.Empty())
        return unlink(ScriptPath().c_str()) == 0 || errno == ENOENT ? StoreStatus::Ok : StoreStatus::Unwritable;
    return WriteFile(ScriptPath(), changed);
}

}  // namespace sim
