/*
 * Implements the registry entry points. Most calls pass straight to the process-wide
 * CRegistryStore. Import and export add the translation between registry-file text and hive writes
 * or reads. The last failure detail and the lock-wait limit are thread_local, so one thread's note
 * or limit never reaches another. Import parses the whole text, locates every key, groups the keys
 * by hive in order of first appearance, then writes each hive once. Export locates the key, walks
 * down to it inside a hive read, and renders the tree below it.
 */
#include "platform/Registry.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/RegistryFile.h"
#include "platform/RegistryStore.h"

namespace platform {

namespace {

// The calling thread's last noted failure: code kRegistryOk and an empty detail until the first
// note.
struct RegistryFailure {
    uint32_t code = kRegistryOk;
    std::string detail;
};

thread_local RegistryFailure t_lastFailure;
// Zero means waiting as long as the holder takes; every thread starts with it.
thread_local std::chrono::milliseconds t_lockWaitLimit{0};

}  // namespace

std::string RegistryFailureDetail(uint32_t code)
{
    // The detail is given only for the code it was noted with, so a later failure with another
    // code never shows a stale file name. kRegistryOk always gives an empty text.
    return code != kRegistryOk && t_lastFailure.code == code ? t_lastFailure.detail : std::string();
}

void NoteRegistryFailure(uint32_t code, const std::string& file, const std::string& why)
{
    // Replaces any earlier note on this thread; e.g. code 5, file "x.reg" and why "Permission
    // denied" store "x.reg: Permission denied".
    t_lastFailure = {code, file + ": " + why};
}

void LimitRegistryLockWaits(std::chrono::milliseconds limit)
{
    t_lockWaitLimit = limit;
}

std::chrono::milliseconds RegistryLockWaitLimit()
{
    return t_lockWaitLimit;
}

uint32_t RegistryOpenKey(RegHandle parent, const std::wstring& path, uint32_t access, RegHandle* key)
{
    return CRegistryStore::Instance().Open(parent, path, access, key);
}

uint32_t RegistryCreateKey(RegHandle parent, const std::wstring& path, uint32_t access, RegHandle* key,
                           bool* created)
{
    return CRegistryStore::Instance().Create(parent, path, access, key, created);
}

uint32_t RegistryDeleteKey(RegHandle parent, const std::wstring& path, uint32_t access)
{
    return CRegistryStore::Instance().Delete(parent, path, access);
}

uint32_t RegistryCloseKey(RegHandle key)
{
    return CRegistryStore::Instance().Close(key);
}

uint32_t RegistryQueryValue(RegHandle key, const std::wstring& name, uint32_t* type, uint8_t* data,
                            uint32_t* size)
{
    return CRegistryStore::Instance().QueryValue(key, name, type, data, size);
}

uint32_t RegistrySetValue(RegHandle key, const std::wstring& name, uint32_t type, const uint8_t* data,
                          uint32_t size)
{
    return CRegistryStore::Instance().SetValue(key, name, type, data, size);
}

uint32_t RegistryDeleteValue(RegHandle key, const std::wstring& name)
{
    return CRegistryStore::Instance().DeleteValue(key, name);
}

uint32_t RegistryWriteChanges(RegHandle parent, uint32_t access, const std::vector<RegistryChange>& changes)
{
    return CRegistryStore::Instance().WriteChanges(parent, access, changes);
}

uint32_t RegistryEnumKey(RegHandle key, uint32_t index, std::wstring* name)
{
    return CRegistryStore::Instance().EnumKey(key, index, name);
}

uint32_t RegistryOpenCurrentUser(uint32_t access, RegHandle* key)
{
    return CRegistryStore::Instance().OpenCurrentUser(access, key);
}

uint32_t RegistryImportText(const std::string& text, std::string* error)
{
    std::string ignored;
    // Lets the code below set messages without checking for a null error pointer.
    std::string& message = error ? *error : ignored;
    RegFileContent content;
    // The whole text is parsed before any hive is touched, so a bad line leaves every hive as it
    // was.
    if (!ParseRegFile(text, content, message))
        return kRegistryInvalidParameter;

    struct Change {
        std::vector<std::wstring> components;
        const RegFileKey* key;
    };
    // order keeps the hives in the order their first key appears, since the map orders them by
    // pointer. changes collects each hive's keys in file order.
    std::vector<CRegistryHive*> order;
    std::map<CRegistryHive*, std::vector<Change>> changes;
    for (const RegFileKey& key : content.keys) {
        CRegistryStore::Location location;
        // Every key is located before anything is written, so one unknown root or user refuses the
        // whole import.
        if (CRegistryStore::Instance().Locate(key.path, location) != kRegistryOk) {
            message = "line " + std::to_string(key.line) + ": no such root key or user";
            return kRegistryInvalidParameter;
        }
        if (!changes.count(location.hive))
            order.push_back(location.hive);
        // key points into content, which lives until the writes below are done.
        changes[location.hive].push_back(Change{std::move(location.components), &key});
    }
    for (CRegistryHive* hive : order) {
        const uint32_t result = hive->Write([&](RegistryNode& root, bool& changed) -> uint32_t {
            for (const Change& change : changes[hive])
                ApplyRegFileKey(root, change.components, *change.key);
            // changed is set whatever the keys did, so every hive the file names is saved even
            // when it already held these values.
            changed = true;
            return kRegistryOk;
        });
        // A failure on a later hive returns at once, and the hives written before it keep their
        // changes.
        if (result != kRegistryOk) {
            const std::string detail = RegistryFailureDetail(result);
            message = "the registry could not be written" + (detail.empty() ? std::string() : " (" + detail + ")");
            return result;
        }
    }
    return kRegistryOk;
}

uint32_t RegistryImportFile(const std::string& fileName, std::string* error)
{
    std::string bytes;
    const WholeFileResult read = ReadWholeFile(fileName, bytes);
    if (read == WholeFileResult::Read)
        return RegistryImportText(bytes, error);
    if (error)
        *error = read == WholeFileResult::NotRegular ? fileName + " is not a regular file"
                 : read == WholeFileResult::TooLarge ? fileName + " is too large for a registry file"
                                                      : "cannot read " + fileName;
    // Missing and unreadable files give kRegistryNotFound; a file that is not regular or is too
    // large gives kRegistryInvalidParameter.
    return read == WholeFileResult::Missing || read == WholeFileResult::Unreadable ? kRegistryNotFound
                                                                                   : kRegistryInvalidParameter;
}

uint32_t RegistryExportText(const std::wstring& keyPath, RegFileFormat format, std::string* text)
{
    CRegistryStore::Location location;
    if (!text)
        return kRegistryInvalidParameter;
    // A nonzero result from Locate, such as for an unknown root, is returned as it stands.
    if (const uint32_t result = CRegistryStore::Instance().Locate(keyPath, location))
        return result;
    return location.hive->Read([&](const RegistryNode& root) -> uint32_t {
        // Each component is appended with the case stored in the node found, not as the caller
        // typed it.
        std::wstring path = location.prefix;
        const RegistryNode* node = &root;
        for (const std::wstring& component : location.components) {
            node = node->FindSubkey(component);
            if (!node)
                return kRegistryNotFound;
            path += L"\\" + node->name;
        }
        *text = RegFileHeader(format);
        // true writes the top key's line even when the key holds no values.
        AppendRegFileTree(*text, *node, path, format, true);
        return kRegistryOk;
    });
}

uint32_t RegistryExportFile(const std::wstring& keyPath, RegFileFormat format, const std::string& fileName)
{
    std::string text;
    if (const uint32_t result = RegistryExportText(keyPath, format, &text))
        return result;
    // A new file renamed into place: a link at the name stays, and the file it leads to is
    // replaced so.
    AtomicFile file;
    if (file.Open(fileName, PlainFileMode(fileName)) && file.Write(text.data(), text.size()) && file.Commit())
        return kRegistryOk;
    // errno is taken at once because the calls that build the message may change it.
    const int error = errno;
    NoteRegistryFailure(kRegistryAccessDenied, fileName,
                        file.Refusal() != SaveRefusal::None ? SaveRefusalText(file.Refusal()) : std::strerror(error));
    return kRegistryAccessDenied;
}

}  // namespace platform
