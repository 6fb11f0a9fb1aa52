#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

AtomicFile::~AtomicFile()
{
    Discard();
}

bool AtomicFile::Open(const std::string& path)
{
    Discard();
    m_path = path;
    std::string pattern = path + ".XXXXXX";
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;
    m_file = FileDescriptor(descriptor);
    m_temporary = pattern;
    m_failed = false;
    return true;
}

bool AtomicFile::Write(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (!m_failed && size > 0) {
        const ssize_t written = ::write(m_file.Get(), bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_failed = true;
            break;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return !m_failed && m_file;
}

bool AtomicFile::SetTimes(const timespec& time)
{
    const timespec times[2] = {time, time};
    if (m_failed || !m_file || ::futimens(m_file.Get(), times) != 0)
        m_failed = true;
    return !m_failed;
}

bool AtomicFile::Commit(unsigned mode)
{
    const bool written = m_file && !m_failed && ::fsync(m_file.Get()) == 0 && ::fchmod(m_file.Get(), mode) == 0;
    const bool closed = m_file.Close();
    if (!written || !closed || ::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        Discard();
        return false;
    }
    m_temporary.clear();
    return true;
}

void AtomicFile::Discard()
{
    m_file = FileDescriptor();
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

unsigned PlainFileMode(const std::string& path, unsigned otherwise)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : otherwise;
}

unsigned NewFileMode()
{
    std::ifstream status("/proc/self/status");
    const std::string label = "Umask:";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, label.size(), label) == 0)
            return 0666u & ~static_cast<unsigned>(std::strtoul(line.c_str() + label.size(), nullptr, 8));
    }
    return 0600;
}

}  // namespace platform
