#pragma once

#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/RegistryFile.h"
#include "platform/RegistryNode.h"

namespace platform {

// A hive file as its bytes were read. A hive belongs to an administrator as much as to the
// program: a save rewrites the lines of what changed since the file was read and keeps every
// other byte (byte-order mark, encoding, comments, blank lines, the order of keys and values,
// line ends, bytes that are not UTF-8).
class CRegistryHiveText {
public:
    // rootPath names the hive's top key in its file ("HKEY_USERS\.DEFAULT").
    explicit CRegistryHiveText(std::wstring rootPath);

    // A hive that has no file yet.
    void Reset();
    // Reads the file's bytes into root, which starts empty. False, with error, when the file is
    // damaged; root then holds the keys read before the faulty line.
    bool Load(std::string bytes, RegistryNode& root, std::string& error);

    // The text of the file once it holds root; the file is the one read, or the one last adopted.
    // False when the file's format cannot hold a name or string of root (RegFileFormatHolds).
    bool Edited(const RegistryNode& root, std::string& text) const;
    // The file's bytes for such a text, in the file's encoding; false when that encoding cannot
    // hold the text: a name that holds a byte that is not UTF-8 (a kept byte), in UTF-16.
    bool Bytes(const std::string& text, std::string& bytes) const;
    // The text now stands in the file.
    void Adopt(std::string text) { m_file.text = std::move(text); }

private:
    // The components of a key path of the file below the hive's top key, as views into path;
    // false for a key outside.
    bool Relative(std::wstring_view path, std::vector<std::wstring_view>& components) const;

    std::wstring m_rootPath;
    std::vector<std::wstring> m_rootComponents;
    bool m_rootIsFullName = false;  // the top key's root is written out ("HKEY_USERS", not "HKU")
    RegFileText m_file;
    RegFileFormat m_format = RegFileFormat::Version5;
};

}  // namespace platform
