/*
 * Sets the rules for ordinary objects as they are created and changed. ReadTemplate copies a
 * caller's template, and BuildObject checks it and fills in defaults. SealSensitiveValues then
 * moves protected values out of the attribute map into the sealed map, each under the token key
 * and bound to serial, object id and type. That binding means object.id must be final before
 * sealing, and OpenPrivateValues must be given the same serial and id. CheckSettable guards
 * changes, and ObjectSize, FreeSpace and CheckRoom account for the token's memory.
 */
#include "sim/token-module/ObjectRules.h"

#include <algorithm>

#include <openssl/crypto.h>

#include "sim/token-module/SecretHelpers.h"

namespace sim {

namespace {

// Flag attributes, which CheckAttributeForm requires to be exactly one CK_BBOOL byte long.
bool IsFlagAttribute(CK_ATTRIBUTE_TYPE type)
{
    switch (type) {
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_MODIFIABLE:
    case CKA_TRUSTED:
    case CKA_SENSITIVE:
    case CKA_EXTRACTABLE:
    case CKA_ENCRYPT:
    case CKA_DECRYPT:
    case CKA_WRAP:
    case CKA_UNWRAP:
    case CKA_SIGN:
    case CKA_SIGN_RECOVER:
    case CKA_VERIFY:
    case CKA_VERIFY_RECOVER:
    case CKA_DERIVE:
    case CKA_LOCAL:
    case CKA_NEVER_EXTRACTABLE:
    case CKA_ALWAYS_SENSITIVE:
    case CKA_ALWAYS_AUTHENTICATE:
    case CKA_WRAP_WITH_TRUSTED:
    case CKA_COPYABLE:
    case CKA_DESTROYABLE:
        return true;
    default:
        return false;
    }
}

// Numeric attributes, which must be exactly sizeof(CK_ULONG) bytes long.
bool IsNumberAttribute(CK_ATTRIBUTE_TYPE type)
{
    switch (type) {
    case CKA_CLASS:
    case CKA_CERTIFICATE_TYPE:
    case CKA_KEY_TYPE:
    case CKA_CERTIFICATE_CATEGORY:
    case CKA_JAVA_MIDP_SECURITY_DOMAIN:
    case CKA_MODULUS_BITS:
    case CKA_VALUE_BITS:
    case CKA_VALUE_LEN:
        return true;
    default:
        return false;
    }
}

// The secret parts of keys.
bool IsSecretPart(CK_OBJECT_CLASS objectClass, CK_ATTRIBUTE_TYPE type)
{
    // A secret key has only CKA_VALUE as its secret. A private key also has the RSA private
    // components.
    if (objectClass == CKO_SECRET_KEY)
        return type == CKA_VALUE;
    if (objectClass != CKO_PRIVATE_KEY)
        return false;
    switch (type) {
    case CKA_VALUE:
    case CKA_PRIVATE_EXPONENT:
    case CKA_PRIME_1:
    case CKA_PRIME_2:
    case CKA_EXPONENT_1:
    case CKA_EXPONENT_2:
    case CKA_COEFFICIENT:
        return true;
    default:
        return false;
    }
}

bool IsKeyClass(CK_OBJECT_CLASS objectClass)
{
    return objectClass == CKO_PRIVATE_KEY || objectClass == CKO_SECRET_KEY || objectClass == CKO_PUBLIC_KEY;
}

// emplace leaves an existing entry untouched, so a default never overrides a value the template
// gave.
void SetDefault(AttributeMap& attributes, CK_ATTRIBUTE_TYPE type, const std::string& value)
{
    attributes.emplace(type, value);
}

// Binds a sealed value to its token, object and attribute: copied elsewhere, it does not open.
std::string SealContext(const std::string& serial, uint64_t objectId, CK_ATTRIBUTE_TYPE type)
{
    // For example, serial "S1", object 7 and CKA_VALUE (0x11) give "S1:7:17".
    return serial + ':' + std::to_string(objectId) + ':' + std::to_string(type);
}

}  // namespace

CK_RV ReadTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count, Template& result)
{
    // A null array with a zero count is accepted as an empty template.
    if (!attributes && count)
        return CKR_ARGUMENTS_BAD;
    // On an error return, result keeps the attributes read before the bad one.
    result.clear();
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ATTRIBUTE& attribute = attributes[i];
        // A null pointer with length zero is allowed and stored as an empty string.
        if (!attribute.pValue && attribute.ulValueLen)
            return CKR_ARGUMENTS_BAD;
        // Duplicate check is a linear scan of what has been read so far.
        if (std::any_of(result.begin(), result.end(), [&](const auto& seen) { return seen.first == attribute.type; }))
            return CKR_TEMPLATE_INCONSISTENT;
        result.emplace_back(attribute.type,
                            attribute.ulValueLen ? std::string(static_cast<const char*>(attribute.pValue), attribute.ulValueLen)
                                                 : std::string());
    }
    return CKR_OK;
}

void WipeTemplate(Template& values)
{
    // OPENSSL_cleanse overwrites the bytes in a way the compiler may not drop as a dead store.
    for (auto& [type, value] : values) {
        if (!value.empty())
            OPENSSL_cleanse(value.data(), value.size());
    }
    values.clear();
}

CK_RV CheckAttributeForm(CK_ATTRIBUTE_TYPE type, const std::string& value)
{
    // Attributes that are neither flags nor numbers are accepted at any length.
    if (IsFlagAttribute(type) && value.size() != sizeof(CK_BBOOL))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    if (IsNumberAttribute(type) && value.size() != sizeof(CK_ULONG))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    return CKR_OK;
}

CK_RV BuildObject(const Template& creation, AttributeMap& attributes)
{
    // On an error return, attributes holds whatever was copied before the failing value.
    attributes.clear();
    for (const auto& [type, value] : creation) {
        if (const CK_RV rv = CheckAttributeForm(type, value); rv != CKR_OK)
            return rv;
        // ReadTemplate already rejected duplicates, so this never overwrites an earlier value from
        // the same template.
        attributes[type] = value;
    }
    // CKA_CLASS has already been checked for size, so CK_UNAVAILABLE_INFORMATION here means the
    // class was absent.
    const CK_OBJECT_CLASS objectClass = ClassOf(attributes);
    if (objectClass == CK_UNAVAILABLE_INFORMATION)
        return CKR_TEMPLATE_INCOMPLETE;
    // Vendor classes are the card's own objects, which are computed and never stored.
    if (IsVendorClass(objectClass))
        return CKR_TEMPLATE_INCONSISTENT;
    if (objectClass == CKO_CERTIFICATE && !attributes.count(CKA_CERTIFICATE_TYPE))
        return CKR_TEMPLATE_INCOMPLETE;
    if (IsKeyClass(objectClass) && !attributes.count(CKA_KEY_TYPE))
        return CKR_TEMPLATE_INCOMPLETE;

    // Private and secret keys default to private, sensitive and non-extractable; public keys and
    // other classes do not.
    const bool secret = objectClass == CKO_PRIVATE_KEY || objectClass == CKO_SECRET_KEY;
    SetDefault(attributes, CKA_TOKEN, BoolValue(false));
    SetDefault(attributes, CKA_PRIVATE, BoolValue(secret));
    SetDefault(attributes, CKA_MODIFIABLE, BoolValue(true));
    SetDefault(attributes, CKA_LABEL, std::string());
    if (secret) {
        SetDefault(attributes, CKA_SENSITIVE, BoolValue(true));
        SetDefault(attributes, CKA_EXTRACTABLE, BoolValue(false));
        // Derived after the SENSITIVE default is set. A template with SENSITIVE false gives
        // ALWAYS_SENSITIVE false, and no SENSITIVE gives true for both.
        SetDefault(attributes, CKA_ALWAYS_SENSITIVE, BoolValue(IsTrue(attributes, CKA_SENSITIVE)));
        // Likewise for extractability: an explicit EXTRACTABLE true makes NEVER_EXTRACTABLE
        // default to false.
        SetDefault(attributes, CKA_NEVER_EXTRACTABLE, BoolValue(!IsTrue(attributes, CKA_EXTRACTABLE)));
        SetDefault(attributes, CKA_ALWAYS_AUTHENTICATE, BoolValue(false));
    }
    // The standard's defaults, so that generic tools find every attribute they ask for.
    switch (objectClass) {
    case CKO_DATA:
        for (const CK_ATTRIBUTE_TYPE type : {CKA_APPLICATION, CKA_OBJECT_ID, CKA_VALUE})
            SetDefault(attributes, type, std::string());
        break;
    case CKO_CERTIFICATE:
        SetDefault(attributes, CKA_TRUSTED, BoolValue(false));
        SetDefault(attributes, CKA_CERTIFICATE_CATEGORY, UlongValue(0));
        for (const CK_ATTRIBUTE_TYPE type : {CKA_ID, CKA_SUBJECT, CKA_ISSUER, CKA_SERIAL_NUMBER})
            SetDefault(attributes, type, std::string());
        break;
    case CKO_PRIVATE_KEY:
    case CKO_SECRET_KEY:
    case CKO_PUBLIC_KEY: {
        // Secret keys take the private-key side here: CKA_SIGN and CKA_DECRYPT default to true.
        const bool publicKey = objectClass == CKO_PUBLIC_KEY;
        for (const CK_ATTRIBUTE_TYPE type : {CKA_ID, CKA_START_DATE, CKA_END_DATE, CKA_SUBJECT})
            SetDefault(attributes, type, std::string());
        SetDefault(attributes, CKA_LOCAL, BoolValue(false));
        SetDefault(attributes, CKA_DERIVE, BoolValue(false));
        SetDefault(attributes, publicKey ? CKA_VERIFY : CKA_SIGN, BoolValue(true));
        SetDefault(attributes, publicKey ? CKA_ENCRYPT : CKA_DECRYPT, BoolValue(true));
        SetDefault(attributes, publicKey ? CKA_VERIFY_RECOVER : CKA_SIGN_RECOVER, BoolValue(false));
        SetDefault(attributes, publicKey ? CKA_WRAP : CKA_UNWRAP, BoolValue(false));
        break;
    }
    default:
        break;
    }
    return CKR_OK;
}

bool IsSealedAttribute(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type)
{
    // A key counts as protected when it is sensitive or not extractable. The defaults make a new
    // private or secret key protected.
    const bool protectedKey = IsTrue(attributes, CKA_SENSITIVE) || !IsTrue(attributes, CKA_EXTRACTABLE);
    return protectedKey && IsSecretPart(ClassOf(attributes), type);
}

bool IsPrivateValue(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type)
{
    // Only a data object marked private has its CKA_VALUE sealed.
    return type == CKA_VALUE && ClassOf(attributes) == CKO_DATA && IsTrue(attributes, CKA_PRIVATE);
}

CK_RV SealSensitiveValues(SimObject& object, const std::string& serial, const SecretBytes& tokenKey)
{
    // The iterator advances by hand because sealed entries are erased from the map they are read
    // from.
    for (auto attribute = object.attributes.begin(); attribute != object.attributes.end();) {
        if (!IsSealedAttribute(object.attributes, attribute->first) && !IsPrivateValue(object.attributes, attribute->first)) {
            ++attribute;
            continue;
        }
        // The token key is the same for every attribute, so a missing key is caught at the first
        // sealed attribute, before the object is changed.
        if (tokenKey.Empty())
            return CKR_USER_NOT_LOGGED_IN;
        // The plaintext is moved into SecretBytes rather than copied, so no second plain copy is
        // made here.
        const SecretBytes value(std::move(attribute->second));
        std::string sealed = SealValue(tokenKey, value, SealContext(serial, object.id, attribute->first));
        // An empty result means sealing failed.
        if (sealed.empty())
            return CKR_GENERAL_ERROR;
        // The sealed map takes the value, and it replaces any earlier sealed value of that type.
        object.sealed[attribute->first] = std::move(sealed);
        attribute = object.attributes.erase(attribute);
    }
    return CKR_OK;
}

void OpenPrivateValues(const SimObject& object, const std::string& serial, const SecretBytes& tokenKey,
                       ObjectData& view)
{
    for (const auto& [type, sealed] : object.sealed) {
        SecretBytes value;
        // Only what the view holds: opening values nobody asked for costs a decryption each.
        if (view.sealed.count(type) && IsPrivateValue(object.attributes, type) &&
            UnsealValue(sealed, tokenKey, SealContext(serial, object.id, type), value)) {
            // The opened value becomes readable in the view and is no longer marked sealed.
            view.attributes[type] = value.Str();
            view.sealed.erase(type);
        }
    }
}

CK_RV CheckSettable(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type)
{
    const CK_OBJECT_CLASS objectClass = ClassOf(attributes);
    // Attributes that fix an object's identity or history can never be changed.
    switch (type) {
    case CKA_CLASS:
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_MODIFIABLE:
    case CKA_KEY_TYPE:
    case CKA_CERTIFICATE_TYPE:
    case CKA_LOCAL:
    case CKA_NEVER_EXTRACTABLE:
    case CKA_ALWAYS_SENSITIVE:
        return CKR_ATTRIBUTE_READ_ONLY;
    // The value of a certificate or key is fixed; a data object's value may change.
    case CKA_VALUE:
        if (objectClass == CKO_CERTIFICATE || IsKeyClass(objectClass))
            return CKR_ATTRIBUTE_READ_ONLY;
        break;
    case CKA_SENSITIVE:
    case CKA_EXTRACTABLE:
        // Once a key is protected it stays protected: the sealed values cannot be opened.
        if (IsKeyClass(objectClass) && objectClass != CKO_PUBLIC_KEY)
            return CKR_ATTRIBUTE_READ_ONLY;
        break;
    default:
        // For keys, the secret components and the RSA modulus and public exponent are fixed too.
        if (IsSecretPart(objectClass, type) || (IsKeyClass(objectClass) && (type == CKA_MODULUS || type == CKA_PUBLIC_EXPONENT)))
            return CKR_ATTRIBUTE_READ_ONLY;
        break;
    }
    // An object without CKA_MODIFIABLE counts as modifiable. A read-only attribute reports
    // READ_ONLY before this check.
    const auto modifiable = attributes.find(CKA_MODIFIABLE);
    if (modifiable != attributes.end() && !IsTrue(attributes, CKA_MODIFIABLE))
        return CKR_ACTION_PROHIBITED;
    return CKR_OK;
}

size_t ObjectSize(const SimObject& object)
{
    size_t size = 0;
    for (const auto& [type, value] : object.attributes)
        size += value.size();
    // A sealed value counts half its stored length: 64 stored bytes add 32.
    for (const auto& [type, sealed] : object.sealed)
        size += sealed.size() / 2;
    return size;
}

CK_ULONG FreeSpace(const SimToken& token, bool privateObjects)
{
    const size_t used = token.objects.Used(privateObjects);
    const CK_ULONG total = privateObjects ? token.privateSpace : token.publicSpace;
    // Never goes below zero: 120 used of 100 gives 0.
    return used >= total ? 0 : total - used;
}

CK_RV CheckRoom(const SimToken& token, const SimObject& object)
{
    const SimObject* replaced = token.FindObject(object.id);
    // Private keys are limited by key slots, not bytes. A keySlots of 0 means no limit, and
    // replacing an existing object always passes.
    if (ClassOf(object.attributes) == CKO_PRIVATE_KEY)
        return replaced || token.keySlots == 0 || token.objects.PrivateKeys() < token.keySlots ? CKR_OK
                                                                                               : CKR_DEVICE_MEMORY;
    // The replaced object's size is given back: with 300 bytes replaced and 100 free, a 350-byte
    // object fits.
    const size_t before = replaced ? ObjectSize(*replaced) : 0;
    return ObjectSize(object) <= before + FreeSpace(token, IsTrue(object.attributes, CKA_PRIVATE)) ? CKR_OK
                                                                                                 : CKR_DEVICE_MEMORY;
}

}  // namespace sim
