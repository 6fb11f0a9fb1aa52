/*
 * Keeps one hex-encoded key file per serial. PathOf names the file from the serial's hex form,
 * Save creates the store and helpdesk folders and writes the key through an atomic file, Load
 * reads and decodes it, and Forget removes it. Save and Forget both try to remove the helpdesk
 * folder, which succeeds only when it is empty.
 */
#include "sim/control/HelpdeskKeys.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "sim/token-module/RecordFormat.h"

namespace simcontrol {

CHelpdeskKeys::CHelpdeskKeys(std::string storeFolder) : m_folder(std::move(storeFolder) + "/helpdesk") {}

std::string CHelpdeskKeys::PathOf(const std::string& serial) const
{
    return m_folder + "/" + sim::ToHex(serial) + ".key";
}

bool CHelpdeskKeys::Save(const std::string& serial, const sim::SecretBytes& key) const
{
    // The store folder is the part of m_folder before its last slash and is made first. A folder
    // that already exists is not an error, whatever its mode.
    const std::string parent = m_folder.substr(0, m_folder.rfind('/'));
    for (const std::string& folder : {parent, m_folder}) {
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    const std::string path = PathOf(serial);
    // The key goes to disk as hex followed by one newline, and the hex is held in SecretBytes
    // while encoded.
    const sim::SecretBytes hex(sim::ToHex(key.Str()));
    const bool saved = [&] {
        platform::AtomicFile file;
        return file.Open(path, platform::kPrivateFileMode) && file.Write(hex.Data(), hex.Size()) && file.Write("\n", 1) &&
               file.Commit();
    }();
    // Once the failed save's temporary has gone, so does a folder that holds no key.
    if (!saved)
        rmdir(m_folder.c_str());
    return saved;
}

bool CHelpdeskKeys::Load(const std::string& serial, sim::SecretBytes& key) const
{
    const platform::FileDescriptor file(open(PathOf(serial).c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!file || !platform::ReadAll(file.Get(), text))
        return false;
    sim::SecretBytes hex(std::move(text));
    // The single trailing newline that Save writes is dropped before decoding. An empty file or
    // bad hex makes Load return false.
    if (!hex.Empty() && hex.Str().back() == '\n')
        hex = sim::SecretBytes(hex.Str().data(), hex.Size() - 1);
    std::string bytes;
    const bool read = !hex.Empty() && sim::FromHex(hex.Str(), bytes);
    // key is replaced on failure as well, so callers go by the return value.
    key = sim::SecretBytes(std::move(bytes));
    return read;
}

// The folder goes with the last key: a store without keys looks as it did before the first.
void CHelpdeskKeys::Forget(const std::string& serial) const
{
    // Failures of both calls are ignored; rmdir leaves the folder in place while other keys remain
    // in it.
    unlink(PathOf(serial).c_str());
    rmdir(m_folder.c_str());
}

}  // namespace simcontrol
