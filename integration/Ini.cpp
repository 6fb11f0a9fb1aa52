#include "integration/Ini.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "integration/browser/IniDocument.h"
#include "platform/FileDescriptor.h"
#include "platform/TextEncoding.h"

namespace {

// What a value read through a buffer of 255 characters keeps.
constexpr size_t kValueLimit = 254;

std::string Bytes(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

std::string WithoutEnclosingQuotes(const std::string& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Writes the text beside the file and renames it over the file, keeping the file's mode.
bool ReplaceFile(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".XXXXXX";
    platform::FileDescriptor file(mkstemp(temporary.data()));
    if (!file)
        return false;
    struct stat info;
    const mode_t mode = stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    const bool written = fchmod(file.Get(), mode) == 0 && platform::WriteAll(file.Get(), text)
        && fsync(file.Get()) == 0 && file.Close();
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

CIni::CIni(const wxString& path) : m_path(path) {}

bool CIni::HasValue(const wxString& section, const wxString& key) const
{
    wxString value;
    return Read(section, key, wxString(), value);
}

bool CIni::Read(const wxString& section, const wxString& key, const wxString& defaultValue, wxString& value) const
{
    CIniDocument ini;
    ini.Load(Bytes(m_path));
    std::string stored;
    if (ini.Get(Bytes(section), Bytes(key), stored))
        value = wxString(platform::WideFromUtf8Replacing(WithoutEnclosingQuotes(stored))).Left(kValueLimit);
    else
        value = defaultValue.Left(kValueLimit);
    return !value.empty();
}

bool CIni::Write(const wxString& section, const wxString& key, const wxString& value)
{
    CIniDocument ini;
    const std::string path = Bytes(m_path);
    // A file that exists but cannot be read must not be replaced by one holding only this key.
    if (!ini.Load(path) && access(path.c_str(), F_OK) == 0)
        return false;
    ini.Set(Bytes(section), Bytes(key), Bytes(value));
    return ReplaceFile(path, ini.Text());
}

bool CIni::Delete(const wxString& section, const wxString& key)
{
    CIniDocument ini;
    const std::string path = Bytes(m_path);
    if (!ini.Load(path))
        return access(path.c_str(), F_OK) != 0;
    if (!ini.Remove(Bytes(section), Bytes(key)))
        return true;
    return ReplaceFile(path, ini.Text());
}
