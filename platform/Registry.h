#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The registry of this system: a tree of keys holding typed values, kept in hive files that
// several processes share (see RegistryHive.h). Three roots exist: the machine root
// (<machine root>/registry/HKLM.reg), the users root, which holds the default user
// (<machine root>/registry/DEFAULT.reg) and the current user, and the current user's own root
// (<user root>/registry/HKCU.reg). Names of keys and values are compared without regard to
// case and keep the case they were created with. Results are the numbers the program's callers
// already know from the Windows registry (RegistryResult).
namespace platform {

struct RegistryHandleTag {
    char unused;
};
using RegHandle = RegistryHandleTag*;

extern RegistryHandleTag g_registryRootTags[3];
constexpr RegHandle kRegistryMachineRoot = &g_registryRootTags[0];
constexpr RegHandle kRegistryUsersRoot = &g_registryRootTags[1];
// Bound to the current user's hive the first time it is used, and kept so for the process.
constexpr RegHandle kRegistryCurrentUserRoot = &g_registryRootTags[2];

enum RegistryResult : uint32_t {
    kRegistryOk = 0,
    kRegistryNotFound = 2,
    kRegistryAccessDenied = 5,
    kRegistryInvalidHandle = 6,
    kRegistryInvalidParameter = 87,
    // Another program (or thread) held the hive's lock for longer than the calling thread may
    // wait (LimitRegistryLockWaits): nothing was changed.
    kRegistryBusy = 170,
    kRegistryMoreData = 234,
    kRegistryNoMoreItems = 259,
    // The hive file could not be parsed: it is served as far as it could be read and never
    // written over, so that nothing an administrator put there is lost.
    kRegistryCorrupt = 1015,
    kRegistryIoFailed = 1016,
    kRegistryKeyDeleted = 1018,
};

enum RegistryAccess : uint32_t {
    kRegistryQueryValue = 0x0001,
    kRegistrySetValue = 0x0002,
    kRegistryCreateSubkey = 0x0004,
    kRegistryEnumerateSubkeys = 0x0008,
    kRegistryNotify = 0x0010,
    kRegistryCreateLink = 0x0020,
    kRegistryView64 = 0x0100,
    kRegistryView32 = 0x0200,
    kRegistryDelete = 0x00010000,
    kRegistryReadControl = 0x00020000,
    kRegistryWriteDac = 0x00040000,
    kRegistryWriteOwner = 0x00080000,
    kRegistryGenericAll = 0x10000000,
    kRegistryGenericWrite = 0x40000000,
    kRegistryGenericRead = 0x80000000,
};

enum RegistryType : uint32_t {
    kRegistryNone = 0,
    kRegistryString = 1,
    kRegistryExpandString = 2,
    kRegistryBinary = 3,
    kRegistryDword = 4,
    kRegistryDwordBigEndian = 5,
    kRegistryLink = 6,
    kRegistryMultiString = 7,
    kRegistryQword = 11,
};

// Without a view flag a key is reached in the native (64-bit) view. In the 32-bit view every
// key below the machine root's SOFTWARE key lives below SOFTWARE\WOW6432Node instead.
// Asking for a right that changes the hive (set value, create, delete, ...) on a hive whose
// file or folder cannot be written is refused with kRegistryAccessDenied.
uint32_t RegistryOpenKey(RegHandle parent, const std::wstring& path, uint32_t access, RegHandle* key);
uint32_t RegistryCreateKey(RegHandle parent, const std::wstring& path, uint32_t access, RegHandle* key,
                           bool* created);
// Removes a key that has no subkeys; a key with subkeys is refused with kRegistryAccessDenied.
uint32_t RegistryDeleteKey(RegHandle parent, const std::wstring& path, uint32_t access);
uint32_t RegistryCloseKey(RegHandle key);

// An empty name is the key's default value. With data null only type and size are reported;
// a value larger than *size gives kRegistryMoreData with *size set to the size needed.
uint32_t RegistryQueryValue(RegHandle key, const std::wstring& name, uint32_t* type, uint8_t* data,
                            uint32_t* size);
uint32_t RegistrySetValue(RegHandle key, const std::wstring& name, uint32_t type, const uint8_t* data,
                          uint32_t size);
uint32_t RegistryDeleteValue(RegHandle key, const std::wstring& name);

// One step of RegistryWriteChanges, on the key at path below the batch's key (empty: that key).
struct RegistryChange {
    enum class Kind {
        CreateKey,    // the key and every missing key along its path
        SetValue,     // name, type and data, on a key that exists by then
        DeleteValue,  // name, where it exists
        DeleteKey,    // a key without subkeys, where it exists; one with subkeys refuses the batch
        DeleteTree,   // the key and everything below it, where it exists
    };
    Kind kind = Kind::SetValue;
    std::wstring path;
    std::wstring name;
    uint32_t type = kRegistryNone;
    std::vector<uint8_t> data;
};

// Carries out the changes in their order on one hive as one write: one lock, one save, and
// all or nothing: on any failure the hive file is left as it was. access gives the view, as
// for RegistryOpenKey; a creation needs the parent handle's right to create subkeys, a value's
// change its right to set values. Every path must lead into one hive (else
// kRegistryInvalidParameter). Changes that are all in effect already take no lock and save
// nothing, so that writing what is there is never refused for a lock another program holds;
// the hive must still be writable.
uint32_t RegistryWriteChanges(RegHandle parent, uint32_t access, const std::vector<RegistryChange>& changes);

// Subkeys in case-insensitive order; kRegistryNoMoreItems past the last one.
uint32_t RegistryEnumKey(RegHandle key, uint32_t index, std::wstring* name);

// The current user's own hive, resolved anew from the environment on every call.
uint32_t RegistryOpenCurrentUser(uint32_t access, RegHandle* key);

// How long a change made on the calling thread waits for a hive's lock that another process or
// thread holds before it fails with kRegistryBusy; zero, as every thread starts, waits as long
// as the holder takes. The GUI thread limits its waits: a window that answers nothing while
// another program saves is worse than a change refused with a word to try again.
void LimitRegistryLockWaits(std::chrono::milliseconds limit);
std::chrono::milliseconds RegistryLockWaitLimit();
// The GUI thread's limit: far longer than any other program's save holds the lock, and short
// enough that a close signal that comes meanwhile still ends the program within two seconds.
constexpr std::chrono::milliseconds kGuiRegistryLockWait{1000};

// What a person needs to mend a change that failed on its hive file: the file (or its lock or
// folder) and what went wrong, e.g. "/home/u/.config/kestrova/registry/HKCU.reg.lock: Too many
// levels of symbolic links". Empty unless the calling thread's last such failure gave that code.
std::string RegistryFailureDetail(uint32_t code);
// Kept by the hives for RegistryFailureDetail, per thread.
void NoteRegistryFailure(uint32_t code, const std::string& file, const std::string& why);

enum class RegFileFormat {
    Version5,  // "Windows Registry Editor Version 5.00"
    Version4,  // "REGEDIT4"
};

// Applies a registry file (either header; UTF-8, or UTF-16LE with its byte-order mark) to the
// store. The whole file is checked before anything changes: on kRegistryInvalidParameter
// nothing was applied and error names the line at fault. The changes to one hive are written
// at once.
uint32_t RegistryImportText(const std::string& text, std::string* error);
uint32_t RegistryImportFile(const std::string& fileName, std::string* error);

// Exports a key and everything below it, named by its full path such as
// "HKEY_LOCAL_MACHINE\SOFTWARE\X" (HKLM, HKCU and HKU are understood as well).
uint32_t RegistryExportText(const std::wstring& keyPath, RegFileFormat format, std::string* text);
uint32_t RegistryExportFile(const std::wstring& keyPath, RegFileFormat format, const std::string& fileName);

}  // namespace platform
