#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

FileDescriptor::~FileDescriptor()
{
    Close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        Close();
        m_descriptor = other.Release();
    }
    return *this;
}

int FileDescriptor::Release()
{
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

bool FileDescriptor::Close()
{
    if (m_descriptor < 0)
        return true;
    // Linux frees the descriptor even when close() is interrupted: it is never retried.
    return close(Release()) == 0;
}

int RetryFlock(int descriptor, int operation)
{
    int result;
    do {
        result = flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

FileDescriptor LockFile(const std::string& path, mode_t mode, int operation)
{
    FileDescriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode));
    if (!file && (operation & LOCK_SH))
        file = FileDescriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file || RetryFlock(file.Get(), operation) == 0)
        return file;
    const int error = errno;
    file.Close();
    errno = error;
    return file;
}

bool WriteAll(int descriptor, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool ReadAll(int descriptor, std::string& text)
{
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace platform
