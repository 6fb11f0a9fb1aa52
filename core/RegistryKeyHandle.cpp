/*
 * Defines the constructor where CRegistryKey is complete, as shared_ptr needs this to delete it.
 */
#include "core/RegistryKeyHandle.h"

#include "core/RegistryKey.h"

namespace Regwrapper {

CRegistryKeyHandle::CRegistryKeyHandle(CRegistryKey* key) : m_key(key) {}

}  // namespace Regwrapper
