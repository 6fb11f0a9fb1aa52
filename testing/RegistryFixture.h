#pragma once

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/TextEncoding.h"

namespace registry_test {

constexpr uint32_t kRead = 0x20019;
constexpr uint32_t kWrite = 0x20006;
constexpr uint32_t kAll = 0xF003F;

inline std::string MachineHiveFile() { return platform::MachineRoot() + "/registry/HKLM.reg"; }
inline std::string DefaultHiveFile() { return platform::MachineRoot() + "/registry/DEFAULT.reg"; }
inline std::string UserHiveFile() { return platform::UserRoot() + "/registry/HKCU.reg"; }

// The bytes of a REG_SZ value as the program writes it: UTF-16LE with its terminator.
inline std::vector<uint8_t> Sz(const std::wstring& text)
{
    return platform::Utf16LeFromWide(text + L'\0');
}

// A fixture for tests that use the registry: every test starts from empty hives, also when
// several run in one process, and may seed them with a registry file's text.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveHives(); }
    void TearDown() override { RemoveHives(); }

    static void Seed(const std::string& regFileText)
    {
        std::string error;
        ASSERT_EQ(platform::RegistryImportText(regFileText, &error), 0u) << error;
    }

    static void RemoveHives()
    {
        for (const std::string& folder : {platform::MachineRoot() + "/registry", platform::UserRoot() + "/registry"}) {
            std::error_code ignored;
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
            std::filesystem::remove_all(folder, ignored);
        }
    }

    static platform::RegHandle CreateKey(platform::RegHandle root, const std::wstring& path, uint32_t access = kAll)
    {
        platform::RegHandle key = nullptr;
        EXPECT_EQ(platform::RegistryCreateKey(root, path, access, &key, nullptr), 0u)
            << "creating " << platform::Utf8FromWide(path);
        return key;
    }

    static void SetValue(platform::RegHandle key, const std::wstring& name, uint32_t type,
                         const std::vector<uint8_t>& data)
    {
        ASSERT_EQ(platform::RegistrySetValue(key, name, type, data.data(), static_cast<uint32_t>(data.size())), 0u);
    }

    // The value's bytes, or an empty vector with result set when it cannot be read.
    static std::vector<uint8_t> ReadValue(platform::RegHandle key, const std::wstring& name, uint32_t* type = nullptr,
                                          uint32_t* result = nullptr)
    {
        uint32_t size = 0;
        uint32_t code = platform::RegistryQueryValue(key, name, type, nullptr, &size);
        std::vector<uint8_t> data(size);
        if (code == 0)
            code = platform::RegistryQueryValue(key, name, type, data.data(), &size);
        if (result)
            *result = code;
        return code == 0 ? data : std::vector<uint8_t>();
    }

    static std::vector<std::wstring> Subkeys(platform::RegHandle key)
    {
        std::vector<std::wstring> names;
        std::wstring name;
        for (uint32_t i = 0; platform::RegistryEnumKey(key, i, &name) == 0; ++i)
            names.push_back(name);
        return names;
    }
};

}  // namespace registry_test
