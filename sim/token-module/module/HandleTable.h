#pragma once

#include <cstdint>
#include <map>
#include <tuple>

#include <p11-kit/pkcs11.h>

namespace sim {

// Which object of which token a handle stands for.
struct ObjectRef {
    enum Kind { Stored, Pin, Profile, Mirror, SessionObject };

    Kind kind = Stored;
    uint64_t tokenUid = 0;
    uint64_t id = 0;  // object id; PIN kind for a PIN object; the certificate's id for a mirror

    bool operator<(const ObjectRef& other) const
    {
        return std::tie(kind, tokenUid, id) < std::tie(other.kind, other.tokenUid, other.id);
    }
};

// Object handles of this process. A handle stays bound to its object for the module's
// life, so a handle never comes to mean another object.
class CHandleTable {
public:
    CK_OBJECT_HANDLE HandleOf(const ObjectRef& ref);
    // Null for a handle this module never gave out.
    const ObjectRef* Find(CK_OBJECT_HANDLE handle) const;
    void Clear();

private:
    std::map<ObjectRef, CK_OBJECT_HANDLE> m_handles;
    std::map<CK_OBJECT_HANDLE, ObjectRef> m_refs;
    CK_OBJECT_HANDLE m_next = 1;
};

}  // namespace sim
