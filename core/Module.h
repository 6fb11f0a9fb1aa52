#pragma once

#include <cstdint>

#include "core/OsHelpers.h"

// A loaded library that is freed when its holder goes.
class CModule {
public:
    CModule() = default;
    ~CModule();
    CModule(CModule&& other) noexcept;
    CModule& operator=(CModule&& other) noexcept;
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // Frees what is held, then loads by name (LoadModule); OS_OK or OS_FAILED.
    uint32_t Load(const char* fileName);
    void Free();

    bool IsLoaded() const { return m_handle != nullptr; }
    ModuleHandle Handle() const { return m_handle; }
    void* Symbol(const char* entry) const { return GetProcAddressOf(m_handle, entry); }

    template <typename Function>
    Function Entry(const char* entry) const
    {
        return reinterpret_cast<Function>(Symbol(entry));
    }

private:
    ModuleHandle m_handle = nullptr;
};
