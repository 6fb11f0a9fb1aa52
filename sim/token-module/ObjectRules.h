#pragma once

#include <p11-kit/pkcs11.h>

#include "sim/token-module/SecretBytes.h"
#include "sim/token-module/SimRecords.h"
#include "sim/token-module/ObjectViews.h"

// What the card accepts when an object is created or changed.
namespace sim {

// Copies a caller's template; CKR_ARGUMENTS_BAD for a value pointer missing, and
// CKR_TEMPLATE_INCONSISTENT for an attribute named twice.
CK_RV ReadTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count, Template& result);

// Wipes the values of a template that may hold key material, and empties it.
void WipeTemplate(Template& values);

// Checks the form of one attribute value (a flag is one byte, a number a CK_ULONG).
CK_RV CheckAttributeForm(CK_ATTRIBUTE_TYPE type, const std::string& value);

// A new object from a creation template, with the card's defaults filled in. Objects of
// the card's own classes cannot be created.
CK_RV BuildObject(const Template& creation, AttributeMap& attributes);

// True for an attribute whose value the card keeps sealed and never hands out.
bool IsSealedAttribute(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type);
// True for the value of a private data object: kept sealed as well, but the logged-in
// user reads it.
bool IsPrivateValue(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type);

// Seals the sensitive values and the private values of a new or changed object under the
// token key (CKR_USER_NOT_LOGGED_IN without one).
CK_RV SealSensitiveValues(SimObject& object, const std::string& serial, const SecretBytes& tokenKey);
// Shows the object's private values, opened with the token key, in its view; a value that
// does not open stays sealed.
void OpenPrivateValues(const SimObject& object, const std::string& serial, const SecretBytes& tokenKey,
                       ObjectData& view);

// CKR_OK when C_SetAttributeValue may change that attribute of an ordinary object.
CK_RV CheckSettable(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type);

// Bytes an object takes up in the token's memory, and what is left of the public or the
// private object area. Private keys live in the card's key slots, not in these areas.
size_t ObjectSize(const SimObject& object);
CK_ULONG FreeSpace(const SimToken& token, bool privateObjects);
// CKR_DEVICE_MEMORY when the object (new, or replacing the one with its id) does not fit:
// no room left in its area, or no key slot left for a private key.
CK_RV CheckRoom(const SimToken& token, const SimObject& object);

}  // namespace sim
