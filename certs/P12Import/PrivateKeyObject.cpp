/*
 * Builds a search template (class, token, type, modulus) and a creation template (label,
 * identifier, subject, all eight numbers) from the key, and lets FindOrCreateObject choose between
 * them.
 */
#include "certs/P12Import/PrivateKeyObject.h"

#include <vector>

#include "certs/P12Import/P12Import.h"
#include "certs/P12Import/RsaKeyComponents.h"
#include "core/TokenObjectWriting.h"

CK_RV WritePrivateKeyObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, const EVP_PKEY* key,
                            const CByteBuffer& label, const CByteBuffer& subject, CK_OBJECT_HANDLE& object,
                            bool& created)
{
    // Set first, so that the non-RSA return leaves it false.
    created = false;
    std::vector<CTokenAttribute> components;
    if (!ReadRsaKeyComponents(key, components))
        return P12_E_KEY_NOT_RSA;
    // Front is the modulus, because the numbers come in table order.
    const CTokenAttribute& modulus = components.front();

    const CTokenAttribute keyClass(CKA_CLASS, CK_ULONG{CKO_PRIVATE_KEY});
    const CTokenAttribute onToken(CKA_TOKEN, true);
    const CTokenAttribute keyType(CKA_KEY_TYPE, CK_ULONG{CKK_RSA});
    // The label takes no part in the search, so the same key imported again under another label is
    // found, not duplicated.
    const std::vector<CTokenAttribute> search = {keyClass, onToken, keyType, modulus};
    std::vector<CTokenAttribute> create = {
        keyClass,
        onToken,
        {CKA_PRIVATE, true},
        {CKA_LABEL, label},
        keyType,
        {CKA_ID, KeyIdentifier(modulus.GetValue())},
        {CKA_SUBJECT, subject},
        {CKA_SENSITIVE, true},
    };
    create.insert(create.end(), components.begin(), components.end());
    return FindOrCreateObject(functions, session, search, create, object, created);
}
