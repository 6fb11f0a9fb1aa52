/*
 * Copies a Java Card card type's registry values as raw bytes. Read fills five lists from one
 * source key, and Write queues them into a CRegistryChanges under another path, adding the new
 * Name between the properties and the applet paths. The destructor wipes the bytes of the key,
 * signature and CAinst lists.
 */
#include "integration/JavaCardTypeValues.h"

#include <algorithm>

#include "core/JavaCardLibrary.h"
#include "core/RegistryChanges.h"
#include "platform/CertKeys.h"
#include "platform/TextEncoding.h"

namespace {

constexpr uint32_t kKeySize = 16;
constexpr uint32_t kSignatureSize = 128;
constexpr uint32_t kPropertySize = 4;
constexpr uint32_t kAnySize = 0;
constexpr int kNumberedValues = 9;

const char* const kKeyNames[] = {"AE key", "MAC key", "KEK key", "Master key"};

// The value when it exists and is not longer than limit (kAnySize: any length).
bool ReadValue(HKEY source, const wxString& name, uint32_t limit, std::vector<JavaCardTypeValue>& values)
{
    JavaCardTypeValue value;
    uint32_t size = 0;
    // The first query passes no buffer, only to learn the size.
    if (QueryRegistryValue(source, name, &value.type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (limit != kAnySize && size > limit)
        return false;
    value.data.resize(size);
    // The second query may report fewer bytes than the first, hence the second resize.
    if (QueryRegistryValue(source, name, &value.type, value.data.data(), &size) != ERROR_SUCCESS) {
        // Partly filled bytes are wiped before the value is dropped.
        platform::WipeBytes(value.data);
        return false;
    }
    value.data.resize(size);
    value.name = name;
    values.push_back(std::move(value));
    return true;
}

wxString Numbered(const char* name, int number)
{
    return wxString::Format("%s%d", name, number);
}

void WipeAll(std::vector<JavaCardTypeValue>& values)
{
    for (JavaCardTypeValue& value : values)
        platform::WipeBytes(value.data);
}

void WriteAll(CRegistryChanges& changes, const wxString& targetPath, const std::vector<JavaCardTypeValue>& values)
{
    for (const JavaCardTypeValue& value : values)
        changes.SetValue(targetPath, value.name, value.type, value.data.data(), static_cast<uint32_t>(value.data.size()));
}

}  // namespace

CJavaCardTypeValues::~CJavaCardTypeValues()
{
    WipeAll(m_keys);
    WipeAll(m_signatures);
    WipeAll(m_caInst);
}

void CJavaCardTypeValues::Read(HKEY source, AppletPathGaps gaps)
{
    for (const char* name : kKeyNames)
        ReadValue(source, name, kKeySize, m_keys);
    ReadValue(source, "CAinst", kAnySize, m_caInst);
    ReadValue(source, "AppletSignature", kSignatureSize, m_signatures);
    // The numbered signatures stop at the first missing number: without AppletSignature3, numbers
    // 4 to 9 are not read even if present.
    for (int number = 1; number <= kNumberedValues; ++number) {
        if (!ReadValue(source, Numbered("AppletSignature", number), kSignatureSize, m_signatures))
            break;
    }
    ReadValue(source, "Key-set signature", kSignatureSize, m_signatures);
    for (const char* name : JavaCardPropertyNames)
        ReadValue(source, name, kPropertySize, m_properties);
    ReadValue(source, "AppletPath", kAnySize, m_appletPaths);
    for (int number = 1; number <= kNumberedValues; ++number) {
        // With Skip, a missing AppletPath2 is passed over and 3 to 9 are still tried; with Stop,
        // reading ends there.
        if (!ReadValue(source, Numbered("AppletPath", number), kAnySize, m_appletPaths) && gaps == AppletPathGaps::Stop)
            break;
    }
    ReadValue(source, "UNIXAppletPath", kAnySize, m_appletPaths);
}

void CJavaCardTypeValues::Write(CRegistryChanges& changes, const wxString& targetPath, const wxString& newName) const
{
    WriteAll(changes, targetPath, m_keys);
    WriteAll(changes, targetPath, m_caInst);
    WriteAll(changes, targetPath, m_signatures);
    WriteAll(changes, targetPath, m_properties);
    changes.SetString(targetPath, "Name", newName);
    WriteAll(changes, targetPath, m_appletPaths);
}

wxString JavaCardStringValue(const JavaCardTypeValue& value)
{
    std::wstring text = platform::WideFromUtf16Le(value.data.data(), value.data.size());
    // With no NUL, find gives npos and min keeps the whole text; otherwise it is cut there. For
    // example, bytes 41 00 00 00 decode to "A", NUL and become "A".
    text.resize(std::min(text.size(), text.find(L'\0')));
    return wxString(text);
}
