#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "platform/Registry.h"

class CByteBuffer;

// The registry as the rest of the program sees it: the names and numbers its callers know
// from the Windows registry, and the key helpers that add the program's view rule and the
// current-user fallback (platform/Registry.h holds the store beneath).

using HKEY = platform::RegHandle;
constexpr HKEY HKEY_LOCAL_MACHINE = platform::kRegistryMachineRoot;
constexpr HKEY HKEY_USERS = platform::kRegistryUsersRoot;
constexpr HKEY HKEY_CURRENT_USER = platform::kRegistryCurrentUserRoot;

constexpr uint32_t KEY_QUERY_VALUE = platform::kRegistryQueryValue;
constexpr uint32_t KEY_SET_VALUE = platform::kRegistrySetValue;
constexpr uint32_t KEY_CREATE_SUB_KEY = platform::kRegistryCreateSubkey;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = platform::kRegistryEnumerateSubkeys;
constexpr uint32_t KEY_NOTIFY = platform::kRegistryNotify;
constexpr uint32_t KEY_CREATE_LINK = platform::kRegistryCreateLink;
constexpr uint32_t KEY_WOW64_64KEY = platform::kRegistryView64;
constexpr uint32_t KEY_WOW64_32KEY = platform::kRegistryView32;
constexpr uint32_t KEY_READ = platform::kRegistryReadControl | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr uint32_t KEY_WRITE = platform::kRegistryReadControl | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

constexpr uint32_t REG_NONE = platform::kRegistryNone;
constexpr uint32_t REG_SZ = platform::kRegistryString;
constexpr uint32_t REG_EXPAND_SZ = platform::kRegistryExpandString;
constexpr uint32_t REG_BINARY = platform::kRegistryBinary;
constexpr uint32_t REG_DWORD = platform::kRegistryDword;
constexpr uint32_t REG_MULTI_SZ = platform::kRegistryMultiString;
constexpr uint32_t REG_QWORD = platform::kRegistryQword;

constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

constexpr uint32_t ERROR_SUCCESS = platform::kRegistryOk;
constexpr uint32_t ERROR_FILE_NOT_FOUND = platform::kRegistryNotFound;
constexpr uint32_t ERROR_ACCESS_DENIED = platform::kRegistryAccessDenied;
constexpr uint32_t ERROR_INVALID_HANDLE = platform::kRegistryInvalidHandle;
constexpr uint32_t ERROR_INVALID_PARAMETER = platform::kRegistryInvalidParameter;
constexpr uint32_t ERROR_MORE_DATA = platform::kRegistryMoreData;
constexpr uint32_t ERROR_NO_MORE_ITEMS = platform::kRegistryNoMoreItems;

// Each helper returns the registry's error code, ERROR_SUCCESS on success.
//
// View rule: an access mask that names neither KEY_WOW64_64KEY nor KEY_WOW64_32KEY gets
// KEY_WOW64_32KEY, so every key of the program is in the 32-bit view unless the caller asks.
// Current-user fallback: an open or create under HKEY_CURRENT_USER refused with
// ERROR_ACCESS_DENIED is tried once more under the current user's own hive.
uint32_t OpenRegistryKey(HKEY root, const wxString& subKey, uint32_t access, HKEY* key);
// Creates the missing keys along the path, or opens the existing key; disposition (may be
// null) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
uint32_t CreateRegistryKey(HKEY root, const wxString& subKey, uint32_t access, HKEY* key,
                           uint32_t* disposition = nullptr);
// Only a key without subkeys can be deleted. No current-user fallback.
uint32_t DeleteRegistryKey(HKEY root, const wxString& subKey, uint32_t access);
uint32_t CloseRegistryKey(HKEY key);
// An empty name is the key's default value. With data null, type and size are reported; a
// value larger than *size gives ERROR_MORE_DATA with *size set to the size needed.
uint32_t QueryRegistryValue(HKEY key, const wxString& name, uint32_t* type, void* data, uint32_t* size);
// size is stored as given: a REG_SZ caller counts the terminating NUL.
uint32_t SetRegistryValue(HKEY key, const wxString& name, uint32_t type, const void* data, uint32_t size);
// Carries out the changes on one hive as one write, all or none (platform::RegistryWriteChanges),
// with the view rule and, for changes under HKEY_CURRENT_USER, the current-user fallback.
uint32_t WriteRegistryChanges(HKEY root, uint32_t access, const std::vector<platform::RegistryChange>& changes);
// The bytes of a REG_SZ value: UTF-16LE with its terminating NUL.
std::vector<uint8_t> RegistryStringBytes(const wxString& text);
// The bytes of a REG_DWORD value: little-endian.
std::vector<uint8_t> RegistryDwordBytes(uint32_t value);
// The name of the subkey at index (subkeys in case-insensitive order). nameSize gives the
// buffer's characters and receives the name's length without its NUL; ERROR_MORE_DATA when it
// does not fit, ERROR_NO_MORE_ITEMS past the last subkey.
uint32_t EnumRegistryKey(HKEY key, uint32_t index, wchar_t* name, uint32_t* nameSize);

// True only for an existing REG_BINARY value, whose bytes then fill out; out is left alone
// when the value is missing or of another type.
bool ReadBinaryValue(HKEY key, const wxString& name, CByteBuffer& out);

// Why a registry change failed, as a person reads it: the hive file and what went wrong with
// it where the file was at fault, else what the code means; the code follows in brackets.
wxString RegistryFailureText(uint32_t code);
