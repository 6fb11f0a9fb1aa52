#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/FileDescriptor.h"
#include "platform/FileStamp.h"
#include "platform/RegistryHiveText.h"
#include "platform/RegistryNode.h"
#include "platform/SaveTarget.h"

namespace platform {

// One hive file shared by every process that uses the registry. Readers see the newest file:
// before each use the file's identity is compared with the one last read (a single stat), and
// the file is parsed again only when it differs. Writers find the file once (SaveTarget), take
// an exclusive lock on a lock file beside it (beside the file a link leads to, so that all
// names of one hive share one lock), start from the newest file, and replace it with a
// complete new file by rename, so a reader never meets a half-written hive and a writer killed at any moment leaves
// the previous hive whole.
class CRegistryHive {
public:
    // rootPath names the hive's top key in its file ("HKEY_USERS\.DEFAULT"); a private hive
    // belongs to one user and is created readable by that user only.
    CRegistryHive(std::string file, std::wstring rootPath, bool privateFile);
    CRegistryHive(const CRegistryHive&) = delete;
    CRegistryHive& operator=(const CRegistryHive&) = delete;

    using Reader = std::function<uint32_t(const RegistryNode& root)>;
    // Sets changed when it altered the tree; the hive is saved only then, and only when the
    // writer also returned success.
    using Writer = std::function<uint32_t(RegistryNode& root, bool& changed)>;

    uint32_t Read(const Reader& reader);
    // The same for a judgement that a change will stand on: a damaged hive, of which Read
    // offers the part before the damage, gives kRegistryCorrupt and no tree.
    uint32_t ReadWhole(const Reader& reader);
    uint32_t Write(const Writer& writer);

    // kRegistryAccessDenied when a save may not replace the hive file (SaveTarget): it, or
    // the folder that must hold it, cannot be written, or is marked read-only (no write
    // permission for anyone), which even the administrator's processes respect; also when a
    // link at its name leads to no file a save could replace, or is another user's.
    uint32_t CheckWritable() const;

private:
    static uint32_t StampOf(const std::string& file, FileStamp& stamp);
    static uint32_t StampOf(const SaveTarget& target, FileStamp& stamp);
    // Finds the file a save replaces, making the folders it needs.
    uint32_t Resolve(SaveTarget& target) const;
    // Takes the hive file's lock for a change, waiting no longer than the thread may.
    uint32_t LockForWriting(const SaveTarget& target, FileDescriptor& lock) const;
    // Reads the file again where it changed: the one found for a write, else the one at the
    // hive's name.
    void RefreshLocked(const SaveTarget* target);
    uint32_t ReadAs(const Reader& reader, bool whole);
    // The tree as loaded last, or why there is none; under the mutex, shared or not.
    uint32_t ReadLoaded(const Reader& reader, bool whole) const;
    void LoadLocked(const FileStamp& seen, const SaveTarget* target);
    // A hive that cannot be used is reported once for each version of its file, however
    // often the program then reaches for it.
    bool FirstReportOf(const FileStamp& stamp);
    void ReportUnreadable(const FileStamp& seen, const std::string& why);
    uint32_t SaveLocked(SaveTarget target);
    uint32_t CreateFolder() const;
    mode_t NewFileMode() const { return m_private ? 0600 : 0644; }

    // Readers of an unchanged file share it; loading and writing take it alone.
    std::shared_mutex m_mutex;
    const std::string m_file;
    const std::wstring m_rootPath;
    const bool m_private;
    RegistryNode m_root;
    CRegistryHiveText m_text;  // the file m_root was read from, which a save edits
    FileStamp m_stamp;
    bool m_loaded = false;
    uint32_t m_loadError = 0;
    std::string m_unreadable;  // why the file could not be looked at or read, where it could not
    FileStamp m_reported;
};

}  // namespace platform
