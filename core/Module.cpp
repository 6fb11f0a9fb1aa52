/*
 * Owns one loaded library handle together with the file it came from and the reason a load failed,
 * and frees the handle when the holder is destroyed, reloaded or overwritten by a move.
 */
#include "core/Module.h"

#include <utility>

#include "platform/SharedLibrary.h"

CModule::~CModule()
{
    Free();
}

CModule::CModule(CModule&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_file(std::move(other.m_file)),
      m_failure(std::move(other.m_failure))
{
}

// The library this holder already owns is freed first. A self-move is skipped so that the holder
// does not free the library it would then take over.
CModule& CModule::operator=(CModule&& other) noexcept
{
    if (this != &other) {
        Free();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_file = std::move(other.m_file);
        m_failure = std::move(other.m_failure);
    }
    return *this;
}

uint32_t CModule::Load(const char* fileName)
{
    Free();
    if (!fileName)
        return OS_FAILED;
    platform::LibraryLoad load = platform::LoadLibraryExplained(fileName);
    m_handle = load.handle;
    m_file = std::move(load.file);
    m_failure = std::move(load.failure);
    return m_handle ? OS_OK : OS_FAILED;
}

void CModule::Free()
{
    FreeModule(m_handle);
    m_handle = nullptr;
    m_file.clear();
}

// Drops the handle and the file name without freeing, so a later Free or the destructor leaves the
// library loaded.
void CModule::KeepLoaded()
{
    m_handle = nullptr;
    m_file.clear();
}
