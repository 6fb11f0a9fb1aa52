#include "sim/token-module/SimStore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "sim/token-module/RecordFormat.h"
#include "sim/token-module/StoreTransaction.h"

namespace sim {

namespace {

// The store's lock on a descriptor of its own, so that threads of one process exclude
// each other just as processes do.
class CStoreLock {
public:
    CStoreLock(const std::string& path, bool exclusive)
    {
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0 && !exclusive)
            m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        while (flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~CStoreLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;

    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool WriteAll(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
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

bool CSimStore::EnsureFolders()
{
    for (const std::string& folder : {m_folder, m_folder + "/tokens"}) {
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

StoreStatus CSimStore::ReadFile(const std::string& path, std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? StoreStatus::Missing : StoreStatus::Unreadable;
    std::string content;
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return StoreStatus::Unreadable;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    text = std::move(content);
    return StoreStatus::Ok;
}

StoreStatus CSimStore::WriteFile(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return StoreStatus::Unwritable;
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return StoreStatus::Unwritable;
    }
    return StoreStatus::Ok;
}

StoreStatus CSimStore::LoadReaders(std::vector<SimReader>& readers)
{
    CStoreLock lock(m_folder + "/.lock", false);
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
    CStoreLock lock(m_folder + "/.lock", false);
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
    CStoreLock lock(m_folder + "/.lock", true);
    if (!lock.Held())
        return StoreStatus::Unwritable;
    StoreStatus status = StoreStatus::Ok;
    CStoreTransaction transaction(*this, status);
    if (status != StoreStatus::Ok)
        return status;
    edit(transaction);
    return transaction.Commit();
}

}  // namespace sim
