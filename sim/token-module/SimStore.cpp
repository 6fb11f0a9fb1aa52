#include "sim/token-module/SimStore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

}  // namespace

CSimStore::CSimStore(std::string folder) : m_folder(std::move(folder)) {}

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

StoreStatus CSimStore::ReadFile(const std::string& path, std::string& text)
{
    const platform::FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return errno == ENOENT ? StoreStatus::Missing : StoreStatus::Unreadable;
    std::string content;
    if (!platform::ReadAll(file.Get(), content))
        return StoreStatus::Unreadable;
    text = std::move(content);
    return StoreStatus::Ok;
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

StoreStatus CSimStore::LoadReaders(std::vector<SimReader>& readers)
{
    const platform::FileDescriptor lock = LockStore(m_folder, false);
    std::string text;
    const StoreStatus status = ReadFile(ReadersPath(), text);
    if (status == StoreStatus::Missing) {
        readers.clear();
        return StoreStatus::Ok;
    }
    if (status != StoreStatus::Ok)
        return status;
    return ParseReaders(text, readers) ? StoreStatus::Ok : StoreStatus::Unreadable;
}

StoreStatus CSimStore::LoadToken(const std::string& serial, SimToken& token)
{
    const platform::FileDescriptor lock = LockStore(m_folder, false);
    std::string text;
    const StoreStatus status = ReadFile(TokenPath(serial), text);
    if (status != StoreStatus::Ok)
        return status;
    return ParseToken(text, token) && token.serial == serial ? StoreStatus::Ok : StoreStatus::Unreadable;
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
