#include "integration/Ini.h"

#include <unistd.h>

#include "integration/browser/IniDocument.h"
#include "platform/AtomicFile.h"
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

// Writes the text beside the file and renames it over the file, keeping the file's mode; a
// link at the name is replaced, never written through.
bool ReplaceFile(const std::string& path, const std::string& text)
{
    platform::AtomicFile file;
    return file.Open(path) && file.Write(text.data(), text.size()) && file.Commit(platform::PlainFileMode(path, 0644));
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
