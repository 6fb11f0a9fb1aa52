#include "integration/FileExists.h"

#include <sys/stat.h>

#include "core/FileWrapper.h"

bool FileExists(const wxString& path)
{
    // Opening a folder for reading succeeds here, so it must be ruled out first.
    struct stat info;
    if (stat(path.utf8_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    CFileWrapper file(path, CFileWrapper::MODE_READ);
    return file.IsOpen();
}
