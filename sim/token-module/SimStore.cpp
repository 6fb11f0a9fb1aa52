#include "sim/token-module/SimStore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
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

// The store's lock on a descriptor of its own, so that threads of one process exclude
// each other just as processes do.
platform::FileDescriptor LockStore(const std::string& folder, bool exclusive)
{
    return platform::LockFile(folder + "/.lock", 0600, exclusive ? LOCK_EX : LOCK_SH);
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
bool MoveCounter(int lock)
{
    uint64_t counter = 0;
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
// mkostemp().
bool IsTemporaryName(const std::string& name, bool inTokens)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 7 ||
        !std::all_of(name.begin() + dot + 1, name.end(), [](unsigned char c) { return std::isalnum(c); }))
        return false;
    const std::string base = name.substr(0, dot);
    const std::string suffix = ".token";
    if (inTokens)
        return base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0;
    return base == "readers" || base == "script";
}

void RemoveTemporaries(const std::string& folder, bool inTokens)
{
    struct CloseFolder {
        void operator()(DIR* open) const { closedir(open); }
    };
    std::unique_ptr<DIR, CloseFolder> listing(opendir(folder.c_str()));
    if (!listing)
        return;
    while (const dirent* entry = readdir(listing.get())) {
        struct stat info {};
        if (IsTemporaryName(entry->d_name, inTokens) &&
            fstatat(dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            unlinkat(dirfd(listing.get()), entry->d_name, 0);
    }
}

}  // namespace

CSimStore::CSimStore(std::string folder) : m_folder(std::move(folder))
{
    RemoveStaleTemporaries();
}

// A process killed while it wrote leaves its temporary file behind. A writer holds the
// exclusive lock for as long as its temporary exists, so whoever holds that lock may remove
// every one. When another process holds it now, the next opening of the store cleans up:
// opening never waits for the lock.
void CSimStore::RemoveStaleTemporaries()
{
    if (access(m_folder.c_str(), F_OK) != 0)
        return;
    const platform::FileDescriptor lock = platform::LockFile(m_folder + "/.lock", 0600, LOCK_EX | LOCK_NB);
    if (!lock)
        return;
    RemoveTemporaries(m_folder, false);
    RemoveTemporaries(m_folder + "/tokens", true);
}

std::string CSimStore::DefaultFolder()
{
    return platform::MachineRoot() + "/sim";
}

std::string CSimStore::TokenPath(const std::string& serial) const
{
    return m_folder + "/tokens/" + ToHex(serial) + ".token";
}

// The machine root itself may not exist yet on a fresh system: every missing folder on the
// way is made.
bool CSimStore::EnsureFolders()
{
    const std::string tokens = m_folder + "/tokens";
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

StoreStatus CSimStore::WriteFile(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".XXXXXX";
    platform::FileDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (!file)
        return StoreStatus::Unwritable;
    const bool written = platform::WriteAll(file.Get(), text) && fsync(file.Get()) == 0;
    if (!file.Close() || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return StoreStatus::Unwritable;
    }
    return StoreStatus::Ok;
}

template <typename Value, typename Parse>
StoreStatus CSimStore::ReadParsed(const std::string& path, Parsed<Value>& cached, Parse parse,
                                  std::shared_ptr<const Value>& value)
{
    const platform::FileDescriptor lock = LockStore(m_folder, false);
    // Without the lock or the counter nothing tells whether the cache is still right.
    Parsed<Value> seen;
    const bool known = lock && ReadCounter(lock.Get(), seen.counter) && platform::StampOfFile(path, seen.stamp) &&
                       seen.stamp.IsSettled();
    if (known) {
        std::lock_guard<std::mutex> guard(m_cacheMutex);
        if (cached.value && cached.counter == seen.counter && cached.stamp == seen.stamp) {
            value = cached.value;
            return StoreStatus::Ok;
        }
    }
    std::string text;
    if (const StoreStatus status = ReadFile(path, text); status != StoreStatus::Ok)
        return status;
    auto parsed = std::make_shared<Value>();
    if (!parse(text, *parsed))
        return StoreStatus::Unreadable;
    seen.value = parsed;
    if (known) {
        std::lock_guard<std::mutex> guard(m_cacheMutex);
        cached = std::move(seen);
    }
    value = std::move(parsed);
    return StoreStatus::Ok;
}

StoreStatus CSimStore::SharedReaders(std::shared_ptr<const std::vector<SimReader>>& readers)
{
    const StoreStatus status = ReadParsed(ReadersPath(), m_readers, ParseReaders, readers);
    if (status == StoreStatus::Missing) {
        readers = std::make_shared<const std::vector<SimReader>>();
        return StoreStatus::Ok;
    }
    return status;
}

StoreStatus CSimStore::SharedToken(const std::string& serial, std::shared_ptr<const SimToken>& token)
{
    Parsed<SimToken>* cached = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_cacheMutex);
        cached = &m_tokens[serial];
    }
    auto parse = [&serial](const std::string& text, SimToken& parsed) {
        return ParseToken(text, parsed) && parsed.serial == serial;
    };
    return ReadParsed(TokenPath(serial), *cached, parse, token);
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
    if (!EnsureFolders())
        return StoreStatus::Unwritable;
    const platform::FileDescriptor lock = LockStore(m_folder, true);
    if (!lock)
        return StoreStatus::Unwritable;
    StoreStatus status = StoreStatus::Ok;
    CStoreTransaction transaction(*this, status);
    if (status != StoreStatus::Ok)
        return status;
    edit(transaction);
    // Counted before anything is written: a reader that saw the old files under the old
    // counter never takes new files for them.
    if (!MoveCounter(lock.Get()))
        return StoreStatus::Unwritable;
    return transaction.Commit();
}

bool CSimStore::HasScript() const
{
    return access(ScriptPath().c_str(), F_OK) == 0;
}

StoreStatus CSimStore::ChangeScript(const std::function<void(SimScript&)>& edit)
{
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
