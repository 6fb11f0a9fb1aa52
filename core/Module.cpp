#include "core/Module.h"

#include <utility>

CModule::~CModule()
{
    Free();
}

CModule::CModule(CModule&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr))
{
}

CModule& CModule::operator=(CModule&& other) noexcept
{
    if (this != &other) {
        Free();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

uint32_t CModule::Load(const char* fileName)
{
    Free();
    return LoadModule(fileName, &m_handle);
}

void CModule::Free()
{
    FreeModule(m_handle);
    m_handle = nullptr;
}
