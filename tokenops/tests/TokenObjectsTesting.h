#pragma once

#include <cstdio>
#include <set>
#include <string>

#include "core/tests/SimTokens.h"

// Helpers of the token object tests: objects placed in the simulated token's file, and the
// independent listing of pkcs11-tool.
namespace token_objects_test {

inline std::string Hex(const std::string& bytes)
{
    std::string text;
    char digits[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

// Appends an object with that class and raw label bytes to the simulated token "0001"; a
// stand-in for objects no command makes (labels in old encodings, unknown classes).
inline bool AppendSimObject(unsigned long id, CK_OBJECT_CLASS objectClass, const std::string& label,
                            bool isPrivate = false)
{
    const std::string classBytes(reinterpret_cast<const char*>(&objectClass), sizeof(objectClass));
    return AppendToSimToken("30303031", "\n[object]\nid=" + std::to_string(id) + "\nattr.00000000=" +
                                            Hex(classBytes) + "\nattr.00000001=01\nattr.00000002=" +
                                            (isPrivate ? "01" : "00") + "\nattr.00000003=" + Hex(label) + "\n");
}

// The labels that pkcs11-tool lists for the module's first token (with --login, also the
// private objects).
inline std::multiset<std::string> ToolLabels(const std::string& module, const std::string& extra = "")
{
    std::multiset<std::string> labels;
    FILE* pipe = popen(("pkcs11-tool --module " + module + " " + extra + " -O 2>/dev/null").c_str(), "r");
    if (!pipe)
        return labels;
    char line[4096];
    const std::string key = "label:";
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        const size_t at = text.find(key);
        if (at == std::string::npos)
            continue;
        text = text.substr(at + key.size());
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of("\r\n") + 1);
        if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
            text = text.substr(1, text.size() - 2);
        labels.insert(text);
    }
    pclose(pipe);
    return labels;
}

inline std::string SimModulePath()
{
    return std::string(KESTROVA_BIN_DIR) + "/libquilmora.so";
}

}  // namespace token_objects_test
