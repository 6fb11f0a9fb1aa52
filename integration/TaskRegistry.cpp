#include "integration/TaskRegistry.h"

#include "core/ByteBuffer.h"
#include "core/RegistryChanges.h"
#include "core/TokenState.h"
#include "core/Utf8Text.h"
#include "integration/Task.h"

const char* const kAllCardsTasksKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Tasks\\All cards";
const char* const kSpecificCardsTasksKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Tasks\\Specific cards";

namespace {

constexpr size_t kLabelDigits = 64;
constexpr size_t kSerialDigits = 32;
constexpr size_t kMaxTaskName = 255;

wxString HexText(const CByteBuffer& bytes)
{
    CByteBuffer text = CByteBuffer::ToHex(bytes);
    return wxString::FromAscii(text.AsText());
}

wxString DecodePart(const wxString& tokenKey, size_t from, size_t count)
{
    if (tokenKey.length() <= from)
        return wxString();
    const CByteBuffer bytes = CByteBuffer::FromHex(CByteBuffer(tokenKey.Mid(from, count).ToAscii().data()));
    const auto* text = reinterpret_cast<const char*>(bytes.Data());
    size_t length = 0;
    while (length < bytes.GetSize() && text[length] != '\0')
        ++length;
    // A label written in another code page still shows, its foreign bytes as U+FFFD.
    wxString decoded = Utf8TextReplacing(text, length);
    return decoded.Trim(true);
}

}  // namespace

uint32_t SaveTask(const CTask& task, const wxString& taskKeyPath)
{
    // One write: a task runner never meets a task key without its values, and a refusal leaves
    // no empty key that could not be cleaned up either.
    CRegistryChanges changes(HKEY_LOCAL_MACHINE);
    changes.CreateKey(taskKeyPath);
    task.Save(changes, taskKeyPath);
    return changes.Apply();
}

wxString TokenKey(const CTokenState& token, bool withSerial)
{
    wxString key = HexText(token.rawLabel);
    if (withSerial)
        key += HexText(token.rawSerial);
    return key;
}

void DecodeTokenKey(const wxString& tokenKey, wxString& label, wxString& serial)
{
    label = DecodePart(tokenKey, 0, kLabelDigits);
    serial = DecodePart(tokenKey, kLabelDigits, kSerialDigits);
}

bool IsValidTaskName(const wxString& name)
{
    if (name.empty() || name.length() > kMaxTaskName)
        return false;
    for (const wxUniChar c : name)
        if (c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}
