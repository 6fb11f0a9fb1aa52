#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "sim/token-module/SimRecords.h"

// What an object shows through C_GetAttributeValue and C_FindObjects: the stored
// attributes of an ordinary object, and the attributes the card computes for its own
// objects (PIN objects, the profile object, the certificate mirrors).
namespace sim {

using AttributeMap = std::map<CK_ATTRIBUTE_TYPE, std::string>;
using Template = std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::string>>;
using AttributeTypes = std::vector<CK_ATTRIBUTE_TYPE>;

struct ObjectData {
    AttributeMap attributes;
    std::set<CK_ATTRIBUTE_TYPE> sealed;  // present, but their values cannot be read
};

std::string UlongValue(CK_ULONG value);
std::string BoolValue(bool value);
bool ReadUlong(const std::string& value, CK_ULONG& number);
bool IsTrue(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type);
CK_OBJECT_CLASS ClassOf(const AttributeMap& attributes);
bool IsVendorClass(CK_OBJECT_CLASS objectClass);

// The stored object's attributes; with types, only those of them (and always its class and
// CKA_PRIVATE, which decide who sees it), so that a call naming two attributes of a large
// object does not copy all of it.
ObjectData StoredObjectData(const SimObject& object, const AttributeTypes* types = nullptr);
// The types a template names.
AttributeTypes TypesOf(const Template& attributes);
ObjectData PinObjectData(const SimPin& pin, bool selected);
ObjectData ProfileObjectData(const SimToken& token);
ObjectData MirrorObjectData(const SimObject& certificate);

// The card's own objects answer only a search that names their class; a general search
// (the program's object list, a generic tool) sees the ordinary objects alone.
bool Matches(const ObjectData& object, const Template& search);

// C_GetAttributeValue over one object, with the standard length-probe protocol.
CK_RV CopyAttributes(const ObjectData& object, CK_ATTRIBUTE* attributes, CK_ULONG count);

}  // namespace sim
