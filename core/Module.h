#pragma once

#include <cstdint>
#include <string>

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

    // Frees what is held, then loads by name as LoadModule does; OS_OK or OS_FAILED.
    uint32_t Load(const char* fileName);
    void Free();
    // Lets go of the library without unloading it: a call still inside it keeps its code.
    void KeepLoaded();

    // The file the library came from, or after a failed load the one found but refused (the
    // file name looked for when none was found); Failure: the files tried and why each was
    // refused, one per line.
    const std::string& File() const { return m_file; }
    const std::string& Failure() const { return m_failure; }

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
    std::string m_file;
    std::string m_failure;
};
