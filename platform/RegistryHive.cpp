#include "platform/RegistryHive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/Registry.h"
#include "platform/RegistryFile.h"
#include "platform/RegistryMoment.h"
#include "platform/TextEncoding.h"

namespace platform {

namespace {

std::string ParentFolder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

uint32_t ResultOfErrno(int error)
{
    return error == EACCES || error == EPERM || error == EROFS ? kRegistryAccessDenied : kRegistryIoFailed;
}

// The result for a failed file operation on that file, noted with errno's reason.
uint32_t FileFailure(const std::string& file)
{
    const int error = errno;
    const uint32_t result = ResultOfErrno(error);
    NoteRegistryFailure(result, file, std::strerror(error));
    return result;
}

uint32_t Refused(const std::string& path, SaveRefusal refusal)
{
    NoteRegistryFailure(kRegistryAccessDenied, path, SaveRefusalText(refusal));
    return kRegistryAccessDenied;
}

// The result for a save of the file that could not find its target.
uint32_t Unresolved(const std::string& path, const SaveTarget& target)
{
    return target.Refusal() != SaveRefusal::None ? Refused(path, target.Refusal()) : FileFailure(path);
}

bool Later(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

CRegistryHive::CRegistryHive(std::string file, std::wstring rootPath, bool privateFile)
    : m_file(std::move(file)), m_rootPath(std::move(rootPath)), m_private(privateFile), m_text(m_rootPath)
{
}

uint32_t CRegistryHive::StampOf(const std::string& file, FileStamp& stamp)
{
    return StampOfFile(file, stamp) ? kRegistryOk : ResultOfErrno(errno);
}

uint32_t CRegistryHive::StampOf(const SaveTarget& target, FileStamp& stamp)
{
    struct stat info {};
    stamp = FileStamp{};
    if (fstatat(target.Folder(), target.Name().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        stamp = FileStamp::Of(info);
    else if (errno != ENOENT)
        return ResultOfErrno(errno);
    return kRegistryOk;
}

uint32_t CRegistryHive::Read(const Reader& reader)
{
    return ReadAs(reader, false);
}

uint32_t CRegistryHive::ReadWhole(const Reader& reader)
{
    return ReadAs(reader, true);
}

uint32_t CRegistryHive::ReadAs(const Reader& reader, bool whole)
{
    // The file is looked at before any lock is taken, and a tree that is still current is read
    // beside other readers: a thread that is descheduled while it reads holds up no other. Inside
    // a moment that has looked at it already, the tree loaded then is current.
    FileStamp now;
    const bool looked = RegistryMoment::Looked(this);
    if (looked || StampOf(m_file, now) == kRegistryOk) {
        std::shared_lock<std::shared_mutex> shared(m_mutex);
        if (m_loaded && (looked || now == m_stamp)) {
            RegistryMoment::NoteLooked(this);
            return ReadLoaded(reader, whole);
        }
    }
    std::lock_guard<std::shared_mutex> guard(m_mutex);
    RefreshLocked(nullptr);
    RegistryMoment::NoteLooked(this);
    return ReadLoaded(reader, whole);
}

uint32_t CRegistryHive::ReadLoaded(const Reader& reader, bool whole) const
{
    if (m_loadError == kRegistryAccessDenied || m_loadError == kRegistryIoFailed) {
        NoteRegistryFailure(m_loadError, m_file, "cannot be read (" + m_unreadable + ")");
        return m_loadError;
    }
    if (whole && m_loadError)
        return m_loadError;
    return reader(m_root);
}

uint32_t CRegistryHive::Write(const Writer& writer)
{
    // Found once: the lock, the read and the save all concern the one file found now, through
    // whichever name or link, and never one put in its place meanwhile.
    SaveTarget target;
    if (const uint32_t result = Resolve(target))
        return result;
    // The file's lock is taken before the tree's: a thread that waits for another process
    // holds up none of this process's readers meanwhile.
    FileDescriptor lock;
    if (const uint32_t result = LockForWriting(target, lock))
        return result;
    std::lock_guard<std::shared_mutex> guard(m_mutex);
    RefreshLocked(&target);
    if (m_loadError) {
        NoteRegistryFailure(m_loadError, m_file,
                            m_loadError == kRegistryCorrupt ? "damaged" : "cannot be read (" + m_unreadable + ")");
        return m_loadError;
    }
    bool changed = false;
    uint32_t result = writer(m_root, changed);
    if (changed && result == kRegistryOk)
        result = SaveLocked(std::move(target));
    if (changed && result != kRegistryOk)
        m_loaded = false;  // the tree no longer matches the file: read the file again
    return result;
}

uint32_t CRegistryHive::Resolve(SaveTarget& target) const
{
    if (target.Resolve(m_file))
        return kRegistryOk;
    if (target.Refusal() != SaveRefusal::None || errno != ENOENT)
        return Unresolved(m_file, target);
    if (const uint32_t result = CreateFolder())
        return result;
    return target.Resolve(m_file) ? kRegistryOk : Unresolved(m_file, target);
}

uint32_t CRegistryHive::LockForWriting(const SaveTarget& target, FileDescriptor& lock) const
{
    // One lock for each file, beside the file itself: writers through two names of one hive
    // (a link at one of them) exclude each other.
    const std::string name = target.Name() + ".lock";
    const std::string path = target.Path() + ".lock";
    const std::chrono::milliseconds limit = RegistryLockWaitLimit();
    // The lock goes with the descriptor, also when the process dies.
    lock = limit.count() > 0 ? LockFileWithin(target.Folder(), name, NewFileMode(), limit)
                             : LockFileAt(target.Folder(), name, NewFileMode(), LOCK_EX);
    if (lock)
        return kRegistryOk;
    if (errno != EWOULDBLOCK)
        return FileFailure(path);
    NoteRegistryFailure(kRegistryBusy, path, "held by another program");
    return kRegistryBusy;
}

void CRegistryHive::RefreshLocked(const SaveTarget* target)
{
    FileStamp now;
    if (const uint32_t result = target ? StampOf(*target, now) : StampOf(m_file, now)) {
        m_unreadable = std::strerror(errno);
        m_root = RegistryNode{};
        m_loadError = result;
        m_loaded = false;
        return;
    }
    if (m_loaded && now == m_stamp)
        return;
    LoadLocked(now, target);
}

void CRegistryHive::LoadLocked(const FileStamp& seen, const SaveTarget* target)
{
    m_root = RegistryNode{};
    m_stamp = seen;
    m_loaded = true;
    m_loadError = kRegistryOk;
    std::string bytes;
    struct stat info {};
    const WholeFileResult read = target ? ReadWholeFileAt(target->Folder(), target->Name(), bytes, O_NOFOLLOW, &info)
                                        : ReadWholeFile(m_file, bytes, 0, &info);
    switch (read) {
    case WholeFileResult::Read:
        // The identity kept is that of the file actually read, which may be newer than the one seen.
        m_stamp = FileStamp::Of(info);
        break;
    case WholeFileResult::Missing:
        m_stamp = FileStamp{};
        m_text.Reset();
        return;
    case WholeFileResult::Unreadable:
        // Tried again at each use: the administrator may mend the permissions at any time.
        m_loadError = ResultOfErrno(errno);
        m_unreadable = std::strerror(errno);
        m_loaded = false;
        ReportUnreadable(seen, m_unreadable);
        return;
    case WholeFileResult::NotRegular:
        // Never replaced by a hive of ours: what stands there is the administrator's to remove.
        m_loadError = kRegistryCorrupt;
        ReportUnreadable(seen, "not a regular file");
        return;
    case WholeFileResult::TooLarge:
        m_loadError = kRegistryCorrupt;
        ReportUnreadable(seen, "larger than " + std::to_string(kMaxWholeFileBytes >> 20) + " MB");
        return;
    }

    std::string error;
    const bool parsed = m_text.Load(std::move(bytes), m_root, error);
    if (!parsed) {
        m_loadError = kRegistryCorrupt;
        if (FirstReportOf(m_stamp))
            std::fprintf(stderr, "Registry file %s is damaged (%s); it is used read-only until it is repaired.\n",
                         m_file.c_str(), error.c_str());
    }
}

bool CRegistryHive::FirstReportOf(const FileStamp& stamp)
{
    if (m_reported == stamp)
        return false;
    m_reported = stamp;
    return true;
}

void CRegistryHive::ReportUnreadable(const FileStamp& seen, const std::string& why)
{
    if (FirstReportOf(seen))
        std::fprintf(stderr, "Registry file %s cannot be read (%s): the %s settings it holds are not used.\n",
                     m_file.c_str(), why.c_str(), m_private ? "user's" : "administrator's");
}

uint32_t CRegistryHive::SaveLocked(SaveTarget target)
{
    // A file that its own reader would refuse, or read otherwise, is never written: the change
    // is refused instead.
    std::string text;
    if (!m_text.Edited(m_root, text)) {
        NoteRegistryFailure(kRegistryInvalidParameter, m_file,
                            "a name or text holds a byte that is not UTF-8, which this REGEDIT4 file cannot hold");
        return kRegistryInvalidParameter;
    }
    std::string bytes;
    if (!m_text.Bytes(text, bytes)) {
        NoteRegistryFailure(kRegistryInvalidParameter, m_file,
                            "a key or value name holds a byte that is not UTF-8, which this UTF-16 file cannot hold");
        return kRegistryInvalidParameter;
    }

    // A user's hive is its owner's alone, whatever mode the file it replaces (or a link's
    // target) had, also where the administrator writes it; the administrator's keeps the mode
    // given to it, and a new one gets what an ordinary create gives.
    const unsigned mode = m_private ? kPrivateFileMode : kOrdinaryFileMode;
    // Every save moves the modification time strictly forward, so that two saves in the same
    // clock tick that reuse an inode number and keep the size still look different to readers.
    timespec modified{};
    clock_gettime(CLOCK_REALTIME, &modified);
    if (m_stamp.exists && !Later(modified, m_stamp.modified)) {
        modified = m_stamp.modified;
        if (++modified.tv_nsec == 1000000000) {
            modified.tv_nsec = 0;
            ++modified.tv_sec;
        }
    }
    // A new file of a name of its own: whatever stands beside the hive is never written through.
    AtomicFile file;
    if (!file.Open(std::move(target), mode, PrivateTo::Owner) || !file.Write(bytes.data(), bytes.size()) ||
        !file.SetTimes(modified) || !file.Commit())
        return file.Refusal() != SaveRefusal::None ? Refused(m_file, file.Refusal()) : FileFailure(m_file);
    m_text.Adopt(std::move(text));
    StampOf(m_file, m_stamp);
    return kRegistryOk;
}

uint32_t CRegistryHive::CheckWritable() const
{
    // A folder yet to be made is made by the save, where the deepest one there may be written.
    SaveTarget target;
    if (target.Resolve(m_file) || (target.Refusal() == SaveRefusal::None && errno == ENOENT))
        return kRegistryOk;
    return Unresolved(m_file, target);
}

uint32_t CRegistryHive::CreateFolder() const
{
    // Made as the hive's file is found: through no link another user could have put on the way.
    SaveRefusal refusal = SaveRefusal::None;
    const std::string folder = ParentFolder(m_file);
    if (SaveTarget::MakeFolders(folder, m_private ? 0700 : 0755, refusal))
        return kRegistryOk;
    return refusal != SaveRefusal::None ? Refused(folder, refusal) : FileFailure(folder);
}

}  // namespace platform
