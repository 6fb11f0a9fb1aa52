#include "integration/Ini.h"

#include <cerrno>
#include <cstring>
#include <wx/intl.h>

#include "integration/IniDocument.h"
#include "integration/IniFile.h"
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

wxString ErrorText(int error)
{
    return wxString::FromUTF8(std::strerror(error));
}

wxString ProblemText(const IniFileRead& read)
{
    switch (read.status) {
    case IniFileStatus::Read:
    case IniFileStatus::Missing:
        break;
    case IniFileStatus::NotRegular:
        return _("it is not a regular file");
    case IniFileStatus::TooLarge:
        return wxString::Format(_("it is larger than %u MB"), static_cast<unsigned>(kMaxIniFileBytes >> 20));
    case IniFileStatus::Unreadable:
        return wxString::Format(_("it cannot be read (%s)"), ErrorText(read.error));
    case IniFileStatus::UnknownEncoding:
        return _("its text is neither UTF-8 nor UTF-16 with a byte-order mark");
    }
    return wxString();
}

// The value as Read gives it; false when the key is missing.
bool StoredValue(const CIniDocument& ini, const wxString& section, const wxString& key, wxString& value)
{
    std::string stored;
    if (!ini.Get(Bytes(section), Bytes(key), stored))
        return false;
    value = wxString(platform::WideFromUtf8Replacing(WithoutEnclosingQuotes(stored))).Left(kValueLimit);
    return true;
}

// Makes the edit on the document; true when it is one the file is to be written for.
bool Apply(CIniDocument& ini, const CIni::Edit& edit)
{
    wxString current;
    switch (edit.kind) {
    case CIni::Edit::Kind::SetWhereValue:
        if (!StoredValue(ini, edit.section, edit.key, current) || current.empty())
            return false;
        [[fallthrough]];
    case CIni::Edit::Kind::Set:
        ini.Set(Bytes(edit.section), Bytes(edit.key), Bytes(edit.value));
        return true;
    case CIni::Edit::Kind::Delete:
        return ini.Remove(Bytes(edit.section), Bytes(edit.key));
    }
    return false;
}

// Writes the text beside the file found and renames it over that file, keeping its mode; a
// link at the name stays, and the file it leads to is replaced so. The refusal, or errno,
// tells why it failed.
bool ReplaceFile(platform::SaveTarget target, const std::string& text, platform::SaveRefusal& refusal)
{
    platform::AtomicFile file;
    const bool written = file.Open(std::move(target), platform::kOrdinaryFileMode) &&
                         file.Write(text.data(), text.size()) && file.Commit();
    refusal = file.Refusal();
    return written;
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
    LoadIniFile(Bytes(m_path), ini);
    if (!StoredValue(ini, section, key, value))
        value = defaultValue.Left(kValueLimit);
    return !value.empty();
}

void CIni::Fail(const IniFileRead& read)
{
    m_problem = ProblemText(read);
}

void CIni::Fail(platform::SaveRefusal refusal, int error)
{
    if (refusal != platform::SaveRefusal::None)
        m_problem = wxGetTranslation(platform::SaveRefusalText(refusal));
    else if (error)
        m_problem = wxString::Format(_("it could not be written (%s)"), ErrorText(error));
    else
        m_problem = _("it could not be written");
}

bool CIni::Write(const wxString& section, const wxString& key, const wxString& value)
{
    return Change({{Edit::Kind::Set, section, key, value}});
}

bool CIni::Delete(const wxString& section, const wxString& key)
{
    return Change({{Edit::Kind::Delete, section, key, wxString()}});
}

bool CIni::Change(const std::vector<Edit>& edits)
{
    CIniDocument ini;
    const std::string path = Bytes(m_path);
    // The file is found once, and the text saved is that of the file it replaces, whatever is
    // put at its name meanwhile. One a save may not replace is read only to tell whether it
    // needs a change, which it is then refused.
    platform::SaveTarget target;
    const bool found = target.Resolve(path);
    const int unresolved = errno;
    // A file that exists but cannot be read must not be replaced by one holding only these keys.
    const IniFileRead read = found ? LoadIniFile(target.Name(), ini, target.Folder()) : LoadIniFile(path, ini);
    if (read.status != IniFileStatus::Read && read.status != IniFileStatus::Missing) {
        Fail(read);
        return false;
    }
    bool changed = false;
    for (const Edit& edit : edits)
        changed = Apply(ini, edit) || changed;
    if (!changed)
        return true;
    if (!found) {
        Fail(target.Refusal(), unresolved);
        return false;
    }
    errno = 0;
    platform::SaveRefusal refusal = platform::SaveRefusal::None;
    if (ReplaceFile(std::move(target), platform::EncodeTextFile(ini.Text(), read.encoding), refusal))
        return true;
    Fail(refusal, errno);
    return false;
}

wxString CIni::Problem() const
{
    if (!m_problem.empty())
        return m_problem;
    CIniDocument ini;
    return ProblemText(LoadIniFile(Bytes(m_path), ini));
}
