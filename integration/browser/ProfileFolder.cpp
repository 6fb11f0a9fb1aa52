#include "integration/browser/ProfileFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// NSS's module list, and the file it writes a changed list to before renaming it over the list.
constexpr const char* kModuleList = "pkcs11.txt";
constexpr const char* kModuleListNext = "pkcs11.txu";

// The file NSS writes under the name in the folder, judged as it stands.
RegistrationError JudgeModuleFile(int folder, const char* name)
{
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? RegistrationError::None : RegistrationError::DatabaseRefused;
    if (status.st_uid != ::geteuid())
        return RegistrationError::ProfileOfAnotherUser;
    return S_ISREG(status.st_mode) && status.st_nlink == 1 ? RegistrationError::None
                                                            : RegistrationError::ModuleListNotPlain;
}

// Why the walk found no folder at the path.
RegistrationError NoFolder(const platform::SaveTarget& walk, const std::string& directory)
{
    if (walk.LinkRefused())
        return RegistrationError::ProfileLinkOfAnotherUser;
    // A folder that cannot be looked into is NSS's to refuse.
    if (errno != ENOTDIR)
        return errno == ENOENT ? RegistrationError::ProfileFolderMissing : RegistrationError::DatabaseRefused;
    // Where a walk to a file gets to the path's last part, that is what is not a folder; else
    // a part on the way is, and the profile is missing.
    platform::SaveTarget file;
    struct stat status {};
    const bool standing = file.Find(AT_FDCWD, directory)
        ? ::fstatat(file.Folder(), file.Name().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
        : file.Refusal() == platform::SaveRefusal::LinkToNonRegularFile;
    return standing ? RegistrationError::ProfileNotFolder : RegistrationError::ProfileFolderMissing;
}

}  // namespace

RegistrationError ProfileFolder::Open(const std::string& directory)
{
    if (!m_found.FindFolder(AT_FDCWD, directory))
        return NoFolder(m_found, directory);
    struct stat status {};
    if (::fstat(m_found.Folder(), &status) != 0)
        return RegistrationError::DatabaseRefused;
    if (status.st_uid != ::geteuid())
        return RegistrationError::ProfileOfAnotherUser;
    // With an access list, the group's bits are its mask, which bounds every other entry.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return RegistrationError::ProfileOpenToOthers;
    for (const char* name : {kModuleList, kModuleListNext}) {
        if (const RegistrationError error = JudgeModuleFile(m_found.Folder(), name); error != RegistrationError::None)
            return error;
    }
    return RegistrationError::None;
}

bool ProfileFolder::HasModuleList() const
{
    struct stat status {};
    return ::fstatat(m_found.Folder(), kModuleList, &status, AT_SYMLINK_NOFOLLOW) == 0;
}
