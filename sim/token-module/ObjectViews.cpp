/*
 * Builds the views that attribute reads and searches work on. A stored object is copied with its
 * sealed attributes present but marked unreadable. The card's own PIN, profile and mirror objects
 * are computed fresh from the token records each time. Matches then filters a search over these
 * views, and CopyAttributes fills a caller's attribute array from one. Values are raw bytes: a
 * CK_ULONG in native width and byte order, a flag a single byte.
 */
#include "sim/token-module/ObjectViews.h"

#include <algorithm>
#include <cstring>

#include "core/VendorDefs.h"
#include "sim/token-module/OfflineCredential.h"
#include "sim/token-module/PinRules.h"

namespace sim {

namespace {

std::string ByteValue(uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

std::string PinLabel(CK_ULONG kind)
{
    switch (kind) {
    case KV_PIN_KIND_PUK:
        return "PUK";
    case KV_PIN_KIND_USER:
        return "User PIN";
    case KV_PIN_KIND_SIGNATURE:
        return "Signature PIN";
    case KV_PIN_KIND_OFFLINE_CREDENTIAL:
        return "Off-line unlock credential";
    default:
        // Kinds not named above are numbered fingerprints: a kind equal to
        // KV_PIN_KIND_FINGER_FIRST gives "Fingerprint 1", and the next kind gives 2.
        return "Fingerprint " + std::to_string(kind - KV_PIN_KIND_FINGER_FIRST + 1);
    }
}

void AddPolicy(AttributeMap& attributes, const SimPolicy& policy)
{
    attributes[CKA_KV_POLICY_IN_FORCE] = BoolValue(policy.inForce);
    attributes[CKA_KV_POLICY_VERSION] = ByteValue(policy.version);
    attributes[CKA_KV_POLICY_P1_THRESHOLD] = ByteValue(policy.p1Threshold);
    attributes[CKA_KV_POLICY_P1_CASE_SENSITIVE] = ByteValue(policy.p1CaseSensitive);
    attributes[CKA_KV_POLICY_P2_NB_CLASS] = ByteValue(policy.p2NbClass);
    attributes[CKA_KV_POLICY_P2_POP_MIN] = ByteValue(policy.p2PopMin);
    attributes[CKA_KV_POLICY_P2_MIN_LEN] = ByteValue(policy.p2MinLen);
    attributes[CKA_KV_POLICY_P3_THRESHOLD] = ByteValue(policy.p3Threshold);
    attributes[CKA_KV_POLICY_P3_HISTORY_SIZE] = ByteValue(policy.p3HistorySize);
    attributes[CKA_KV_POLICY_P3_CASE_INSENSITIVE] = ByteValue(policy.p3CaseInsensitive);
    attributes[CKA_KV_POLICY_P3_LENGTH_NORMALIZE] = ByteValue(policy.p3LengthNormalize);
    attributes[CKA_KV_POLICY_P4_CHAR_LIST] = policy.p4CharList;
    attributes[CKA_KV_POLICY_OFFENDING_CHAR] = ByteValue(policy.offendingChar);
    // The policy version decides which fields appear: version 1 shows the first group only,
    // version 2 adds these, and version 3 shows all.
    if (policy.version >= 2) {
        attributes[CKA_KV_POLICY_ENABLED] = ByteValue(policy.enabled);
        attributes[CKA_KV_POLICY_P2_CLASS_MASK] = ByteValue(policy.p2ClassMask);
    }
    if (policy.version >= 3) {
        attributes[CKA_KV_POLICY_P1_FULL_PIN_CHECK] = ByteValue(policy.p1FullPinCheck);
        attributes[CKA_KV_POLICY_P3_STRICT_ONLY] = ByteValue(policy.p3StrictOnly);
        attributes[CKA_KV_POLICY_P4_IS_WHITE_LIST] = ByteValue(policy.p4IsWhiteList);
    }
}

// The attributes every object of the card's own shares.
ObjectData CardObject(CK_OBJECT_CLASS objectClass, bool isPrivate, bool modifiable)
{
    ObjectData data;
    data.attributes[CKA_CLASS] = UlongValue(objectClass);
    data.attributes[CKA_TOKEN] = BoolValue(true);
    data.attributes[CKA_PRIVATE] = BoolValue(isPrivate);
    data.attributes[CKA_MODIFIABLE] = BoolValue(modifiable);
    return data;
}

// Attributes that a search must never compare: their values are sealed.
bool SearchesSealed(const ObjectData& object, const Template& search)
{
    // An object whose sealed attribute is named in a search never matches, so comparing cannot
    // reveal a sealed value.
    for (const auto& [type, value] : search) {
        if (object.sealed.count(type))
            return true;
    }
    return false;
}

}  // namespace

std::string UlongValue(CK_ULONG value)
{
    // Native width and byte order, the in-memory form a PKCS#11 caller reads back as a CK_ULONG.
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

std::string BoolValue(bool value)
{
    return ByteValue(value ? CK_TRUE : CK_FALSE);
}

bool ReadUlong(const std::string& value, CK_ULONG& number)
{
    // number is left untouched on a size mismatch; ClassOf relies on this to keep its fallback.
    if (value.size() != sizeof(CK_ULONG))
        return false;
    std::memcpy(&number, value.data(), sizeof(number));
    return true;
}

bool IsTrue(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type)
{
    const auto found = attributes.find(type);
    // True only for exactly one nonzero byte. A missing or wrong-length value is false.
    return found != attributes.end() && found->second.size() == 1 && found->second[0] != CK_FALSE;
}

CK_OBJECT_CLASS ClassOf(const AttributeMap& attributes)
{
    CK_ULONG objectClass = CK_UNAVAILABLE_INFORMATION;
    const auto found = attributes.find(CKA_CLASS);
    if (found != attributes.end())
        ReadUlong(found->second, objectClass);
    return objectClass;
}

bool IsVendorClass(CK_OBJECT_CLASS objectClass)
{
    // Any class with the vendor bit set, except the unavailable marker, which also has that bit
    // set.
    return objectClass != CK_UNAVAILABLE_INFORMATION && (objectClass & CKO_VENDOR_DEFINED);
}

ObjectData StoredObjectData(const SimObject& object, const AttributeTypes* types)
{
    ObjectData data;
    auto add = [&](CK_ATTRIBUTE_TYPE type) {
        if (const auto found = object.attributes.find(type); found != object.attributes.end()) {
            data.attributes.insert(*found);
        } else if (object.sealed.count(type)) {
            // A sealed attribute appears with an empty value so that it exists, and the sealed set
            // keeps it unreadable.
            data.attributes[type];
            data.sealed.insert(type);
        }
    };
    if (types) {
        // Class and CKA_PRIVATE are always added, even when not asked for. Repeated types are
        // harmless because insert and operator[] keep the first entry.
        add(CKA_CLASS);
        add(CKA_PRIVATE);
        std::for_each(types->begin(), types->end(), add);
        return data;
    }
    data.attributes = object.attributes;
    for (const auto& [type, sealed] : object.sealed) {
        data.attributes[type];
        data.sealed.insert(type);
    }
    return data;
}

AttributeTypes TypesOf(const Template& attributes)
{
    AttributeTypes types;
    types.reserve(attributes.size());
    for (const auto& attribute : attributes)
        types.push_back(attribute.first);
    return types;
}

ObjectData PinObjectData(const SimPin& pin, bool selected)
{
    ObjectData data = CardObject(CKO_KV_PIN, false, true);
    AttributeMap& a = data.attributes;
    a[CKA_LABEL] = PinLabel(pin.kind);
    a[CKA_KV_PIN_KIND] = UlongValue(pin.kind);
    a[CKA_KV_PIN_TRIES_LEFT] = UlongValue(pin.triesLeft);
    a[CKA_KV_PIN_MAX_TRIES] = UlongValue(pin.maxTries);
    a[CKA_KV_PIN_ENROLLED] = BoolValue(pin.enrolled);
    a[CKA_KV_PIN_SECOND_FLAG] = BoolValue(pin.secondFlag);
    a[CKA_KV_PIN_COUNT_LOW] = BoolValue(PinCountLow(pin));
    a[CKA_KV_PIN_FINAL_TRY] = BoolValue(PinFinalTry(pin));
    a[CKA_KV_PIN_LOCKED] = BoolValue(PinLocked(pin));
    a[CKA_KV_PIN_TO_BE_CHANGED] = BoolValue(pin.toBeChanged);
    a[CKA_KV_PIN_LAST_CHANGE] = pin.lastChange;
    a[CKA_KV_PIN_ON_PIN_PAD] = BoolValue(pin.onPinPad);
    a[CKA_KV_PIN_INITIALIZED] = BoolValue(pin.initialised);
    a[CKA_KV_PIN_TYPE] = UlongValue(pin.type);
    a[CKA_KV_PIN_MIN_LEN] = UlongValue(pin.minLen);
    a[CKA_KV_PIN_MAX_LEN] = UlongValue(pin.maxLen);
    a[CKA_KV_PIN_SELECT] = BoolValue(selected);
    a[CKA_KV_PIN_TIMEOUT] = UlongValue(static_cast<CK_ULONG>(pin.timeout));
    if (pin.hasPolicy)
        AddPolicy(a, pin.policy);
    // Challenges are shown only for the off-line credential, and only while it has some left.
    if (pin.kind == KV_PIN_KIND_OFFLINE_CREDENTIAL && !pin.challenges.empty()) {
        for (const CK_ATTRIBUTE_TYPE type : {CKA_KV_CHALLENGE_CR, CKA_KV_CHALLENGE_WCR})
            a[type] = OfflineChallengeValue(pin, type);
    }
    return data;
}

ObjectData ProfileObjectData(const SimToken& token)
{
    ObjectData data = CardObject(CKO_KV_PROFILE, false, false);
    data.attributes[CKA_LABEL] = token.profileName;
    data.attributes[CKA_KV_PROFILE_INDEX] = UlongValue(0);
    return data;
}

ObjectData MirrorObjectData(const SimObject& certificate)
{
    // The mirror is private exactly when the certificate is. A label, id or value the certificate
    // lacks shows as empty.
    ObjectData data = CardObject(CKO_KV_CERTIFICATE_MIRROR, IsTrue(certificate.attributes, CKA_PRIVATE), false);
    for (const CK_ATTRIBUTE_TYPE type : {CKA_LABEL, CKA_ID, CKA_VALUE}) {
        const auto found = certificate.attributes.find(type);
        data.attributes[type] = found == certificate.attributes.end() ? std::string() : found->second;
    }
    return data;
}

bool Matches(const ObjectData& object, const Template& search)
{
    const CK_OBJECT_CLASS objectClass = ClassOf(object.attributes);
    // A card object needs CKA_CLASS in the search with the same bytes as its class, so a general
    // search skips it.
    if (IsVendorClass(objectClass)) {
        const auto named = std::find_if(search.begin(), search.end(),
                                        [](const auto& attribute) { return attribute.first == CKA_CLASS; });
        if (named == search.end() || named->second != UlongValue(objectClass))
            return false;
    }
    if (SearchesSealed(object, search))
        return false;
    // Every searched attribute must be present with an identical value, so an empty search matches
    // every ordinary object.
    for (const auto& [type, value] : search) {
        const auto found = object.attributes.find(type);
        if (found == object.attributes.end() || found->second != value)
            return false;
    }
    return true;
}

CK_RV CopyAttributes(const ObjectData& object, CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    // Every attribute is processed even after an error, and rv ends as the last error met. A
    // sealed attribute followed by a too-small buffer returns CKR_BUFFER_TOO_SMALL.
    CK_RV rv = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& attribute = attributes[i];
        if (object.sealed.count(attribute.type)) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_SENSITIVE;
            continue;
        }
        const auto found = object.attributes.find(attribute.type);
        if (found == object.attributes.end()) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
            continue;
        }
        const std::string& value = found->second;
        // A null pValue is a length probe: only ulValueLen is set.
        if (attribute.pValue) {
            // A buffer shorter than the value gets CK_UNAVAILABLE_INFORMATION and nothing is
            // copied.
            if (attribute.ulValueLen < value.size()) {
                attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
                rv = CKR_BUFFER_TOO_SMALL;
                continue;
            }
            std::memcpy(attribute.pValue, value.data(), value.size());
        }
        attribute.ulValueLen = value.size();
    }
    return rv;
}

}  // namespace sim
