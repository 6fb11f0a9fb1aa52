#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/RegistryNode.h"

// The text form of registry keys: the files that regedit reads and writes. It is also the form
// in which hives are kept on disk, so a hive can be read, diffed and edited by an administrator.
namespace platform {

// Keys nest at most this deep below their root, as on Windows: a deeper key in a hive file is a
// bad line, and a deeper key is never created.
constexpr size_t kMaxRegistryKeyDepth = 512;

struct RegFileValue {
    std::wstring name;
    bool remove = false;  // "name"=-
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct RegFileKey {
    std::wstring path;    // full path, starting with the root's name
    bool remove = false;  // [-path]: the key and everything below it
    std::vector<RegFileValue> values;
    size_t line = 0;
};

struct RegFileContent {
    RegFileFormat format = RegFileFormat::Version5;
    std::vector<RegFileKey> keys;
};

// Parses a whole file. On failure content still holds every key read before the faulty line,
// and error says which line is at fault and why.
// The full name of a root key ("HKEY_LOCAL_MACHINE") for its full or short name ("HKLM"),
// in any case; empty for a name that is no root of this registry.
std::wstring CanonicalRootName(const std::wstring& name);

bool ParseRegFile(const std::string& bytes, RegFileContent& content, std::string& error);

std::string RegFileHeader(RegFileFormat format);

// Appends the key named path and all its subkeys. The key's own header is left out when it has
// no values and writeEmptyTop is false (a hive's root holds nothing but its subkeys).
void AppendRegFileTree(std::string& out, const RegistryNode& node, const std::wstring& path, RegFileFormat format,
                       bool writeEmptyTop);

// Carries out one key of a file on a tree whose root stands for the key path's first
// components; components are the rest of the path.
void ApplyRegFileKey(RegistryNode& root, const std::vector<std::wstring>& components, const RegFileKey& key);

}  // namespace platform
