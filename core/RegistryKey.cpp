/*
 * Implements CRegistryKey on top of the registry helpers. A key owns one open handle, closes it in
 * its destructor, and passes it to QueryRegistryValue, SetRegistryValue and EnumRegistryKey. The
 * subkey walk keeps its position in m_index, so FirstSubkey must come before NextSubkey, and a key
 * carries one walk at a time. Writes record the registry's result for LastWriteResult.
 */
#include "core/RegistryKey.h"

#include <algorithm>
#include <vector>

#include "core/ByteBuffer.h"
#include "platform/TextEncoding.h"

namespace Regwrapper {

namespace {

// Subkey names the walk takes; a longer one is passed over.
constexpr uint32_t kMaxSubkeyName = 260;

}  // namespace

CRegistryKey::CRegistryKey(HKEY key, const wxString& path) : m_key(key), m_path(path) {}

CRegistryKey::~CRegistryKey()
{
    // Copying is deleted, so each handle is closed exactly once, here.
    CloseRegistryKey(m_key);
}

CRegistryKeyHandle CRegistryKey::OpenSubkey(HKEY root, const wxString& path, uint32_t access)
{
    HKEY key = nullptr;
    if (OpenRegistryKey(root, path, access, &key) != ERROR_SUCCESS)
        return CRegistryKeyHandle();
    return CRegistryKeyHandle(new CRegistryKey(key, path));
}

CRegistryKeyHandle CRegistryKey::FirstSubkey(uint32_t access)
{
    // Resetting the index lets a finished or partial walk start over.
    m_index = 0;
    return NextSubkey(access);
}

CRegistryKeyHandle CRegistryKey::NextSubkey(uint32_t access)
{
    for (;;) {
        // Room for a 260-character name plus its NUL.
        wchar_t name[kMaxSubkeyName + 1] = {};
        uint32_t size = kMaxSubkeyName + 1;
        // The index moves on before the result is checked, so an entry that is skipped or cannot
        // be opened is never retried.
        const uint32_t result = EnumRegistryKey(m_key, m_index++, name, &size);
        // A name longer than 260 characters is passed over, and the walk goes on to the next
        // index.
        if (result == ERROR_MORE_DATA)
            continue;
        if (result != ERROR_SUCCESS)
            return CRegistryKeyHandle();
        // Opened with the caller's access. A failure loops on to the next subkey instead of ending
        // the walk.
        CRegistryKeyHandle subkey = OpenSubkey(m_key, name, access);
        if (subkey)
            return subkey;
    }
}

bool CRegistryKey::ReadDword(const wxString& name, uint32_t& value) const
{
    // size starts at 4, so a longer value fails the query instead of overflowing value.
    uint32_t size = sizeof(value);
    return QueryRegistryValue(m_key, name, nullptr, &value, &size) == ERROR_SUCCESS;
}

bool CRegistryKey::ReadBinary(const wxString& name, CByteBuffer& value) const
{
    uint32_t size = 0;
    if (QueryRegistryValue(m_key, name, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // The buffer is cleared only after the size query succeeds, so a missing value leaves it
    // untouched.
    value.Clear();
    unsigned char* bytes = value.Resize(size);
    if (!bytes || QueryRegistryValue(m_key, name, nullptr, bytes, &size) != ERROR_SUCCESS)
        return false;
    value.Resize(size);
    return true;
}

bool CRegistryKey::ReadString(const wxString& name, wxString& value) const
{
    CByteBuffer scratch;
    if (!ReadBinary(name, scratch))
        return false;
    std::wstring text = platform::WideFromUtf16Le(scratch.Data(), scratch.GetSize());
    // find returns npos when there is no NUL, so min keeps the whole text. With one, the text
    // stops there: "a\0b" gives "a".
    text.resize(std::min(text.size(), text.find(L'\0')));
    // The hive keeps a byte that is not UTF-8 as it is; shown, it is the replacement character.
    value = wxString(platform::ShownText(std::move(text)));
    return true;
}

bool CRegistryKey::WriteString(const wxString& name, const wxString& text)
{
    const std::vector<uint8_t> bytes = RegistryStringBytes(text);
    // The size includes the NUL added by RegistryStringBytes.
    m_lastWrite = SetRegistryValue(m_key, name, REG_SZ, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return m_lastWrite == ERROR_SUCCESS;
}

bool CRegistryKey::WriteDword(const wxString& name, uint32_t value)
{
    const std::vector<uint8_t> bytes = RegistryDwordBytes(value);
    m_lastWrite = SetRegistryValue(m_key, name, REG_DWORD, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return m_lastWrite == ERROR_SUCCESS;
}

}  // namespace Regwrapper
