// Objects: the token's stored objects, the card's own objects and session objects.
#include <algorithm>
#include <optional>

#include <openssl/crypto.h>

#include "core/VendorDefs.h"
#include "sim/token-module/CertificateMirror.h"
#include "sim/token-module/ObjectRules.h"
#include "sim/token-module/module/SimModule.h"

namespace sim {

namespace {

// The class a search names, when it names one.
std::optional<CK_OBJECT_CLASS> SearchedClass(const Template& search)
{
    // The first CKA_CLASS of the template decides.
    const auto named =
        std::find_if(search.begin(), search.end(), [](const auto& attribute) { return attribute.first == CKA_CLASS; });
    CK_ULONG objectClass = 0;
    // No class, or one that is not a valid CK_ULONG, gives nullopt: every class is then gathered
    // and Matches filters them.
    if (named == search.end() || !ReadUlong(named->second, objectClass))
        return std::nullopt;
    return objectClass;
}

CK_RV CheckForms(const Template& changes)
{
    // Stops at the first attribute of a wrong form.
    for (const auto& [type, value] : changes) {
        if (const CK_RV rv = CheckAttributeForm(type, value); rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

}  // namespace

const SecretBytes& CSimModule::TokenKeyOf(const Session& session)
{
    // A static empty key, so the returned reference stays valid without a login.
    static const SecretBytes noKey;
    const LoginState* login = LoginOf(session);
    return login ? login->tokenKey : noKey;
}

CK_RV CSimModule::LoadSessionToken(const Session& session, std::shared_ptr<const SimToken>& token)
{
    // A token missing from the store counts as removed here, since the session was bound to it.
    const StoreStatus status = m_store->SharedToken(session.serial, token);
    if (status != StoreStatus::Ok)
        return status == StoreStatus::Missing ? CKR_DEVICE_REMOVED : CKR_DEVICE_ERROR;
    return token->uid == session.tokenUid ? CKR_OK : CKR_DEVICE_REMOVED;
}

ObjectData CSimModule::StoredView(const Session& session, const std::string& serial, const SimObject& object,
                                  const AttributeTypes* types)
{
    ObjectData data = StoredObjectData(object, types);
    const LoginState* login = LoginOf(session);
    // Private values are opened only for a user login that opened the token key; an SO login or a
    // PIN without a seal leaves them as stored.
    if (login && login->user == CKU_USER && !login->tokenKey.Empty())
        OpenPrivateValues(object, serial, login->tokenKey, data);
    return data;
}

std::vector<std::pair<ObjectRef, ObjectData>> CSimModule::VisibleObjects(const Session& session, const SimToken& token,
                                                                         const AttributeTypes* types,
                                                                         std::optional<CK_OBJECT_CLASS> only)
{
    std::vector<std::pair<ObjectRef, ObjectData>> objects;
    // Whether private objects are shown is decided once per search.
    const bool user = UserLoggedIn(session);
    auto add = [&](ObjectRef::Kind kind, uint64_t id, ObjectData data) {
        if (user || !IsTrue(data.attributes, CKA_PRIVATE))
            objects.emplace_back(ObjectRef {kind, token.uid, id}, std::move(data));
    };
    auto wanted = [&](CK_OBJECT_CLASS objectClass) { return !only || *only == objectClass; };
    auto addStored = [&](uint64_t id) {
        // Safe to dereference: the id comes from the token's own list or index.
        add(ObjectRef::Stored, id, StoredView(session, token.serial, *token.FindObject(id), types));
    };
    // A certificate also shows as a mirror object with the same id; the kind in ObjectRef keeps
    // the two apart.
    auto addMirror = [&](uint64_t id) { add(ObjectRef::Mirror, id, MirrorObjectData(*token.FindObject(id))); };
    if (!only) {
        for (const auto& [id, object] : token.objects) {
            addStored(id);
            if (ClassOf(object->attributes) == CKO_CERTIFICATE)
                addMirror(id);
        }
    } else {
        // A PIN object's search must not cost a look at every object of a full card.
        for (const uint64_t id : token.objects.OfClass(*only))
            addStored(id);
        // Mirrors are built only for a search on the mirror class; a search on CKO_CERTIFICATE
        // gets the stored certificates alone.
        if (*only == CKO_KV_CERTIFICATE_MIRROR) {
            for (const uint64_t id : token.objects.OfClass(CKO_CERTIFICATE))
                addMirror(id);
        }
    }
    // Session objects of every session on this token are listed, not only this session's own.
    for (const auto& [id, entry] : m_sessionObjects) {
        if (entry.tokenUid == token.uid && wanted(ClassOf(entry.object.attributes)))
            add(ObjectRef::SessionObject, id, StoredView(session, token.serial, entry.object, types));
    }
    if (wanted(CKO_KV_PIN)) {
        for (const auto& pin : token.pins)
            add(ObjectRef::Pin, pin.kind, PinObjectData(pin, session.selectedKind == pin.kind));
    }
    // A token without a profile name has no profile object; the profile's id is always 0.
    if (!token.profileName.empty() && wanted(CKO_KV_PROFILE))
        add(ObjectRef::Profile, 0, ProfileObjectData(token));
    return objects;
}

bool CSimModule::VisibleObject(const Session& session, const SimToken& token, const ObjectRef& ref, ObjectData& data,
                               const AttributeTypes* types)
{
    // Builds only the one object the reference names, not the token's whole list.
    switch (ref.kind) {
    case ObjectRef::Stored:
    case ObjectRef::Mirror: {
        const SimObject* stored = token.FindObject(ref.id);
        if (!stored)
            return false;
        if (ref.kind == ObjectRef::Stored)
            data = StoredView(session, token.serial, *stored, types);
        else if (ClassOf(stored->attributes) == CKO_CERTIFICATE)
            data = MirrorObjectData(*stored);
        else
            return false;
        break;
    }
    case ObjectRef::SessionObject: {
        const auto entry = m_sessionObjects.find(ref.id);
        // A session object of another token is invalid through this session.
        if (entry == m_sessionObjects.end() || entry->second.tokenUid != token.uid)
            return false;
        data = StoredView(session, token.serial, entry->second.object, types);
        break;
    }
    case ObjectRef::Pin: {
        const SimPin* pin = token.FindPin(ref.id);
        if (!pin)
            return false;
        data = PinObjectData(*pin, session.selectedKind == pin->kind);
        break;
    }
    case ObjectRef::Profile:
        if (token.profileName.empty())
            return false;
        data = ProfileObjectData(token);
        break;
    }
    // The same privacy rule as VisibleObjects, so a handle works only for objects a search could
    // return.
    return UserLoggedIn(session) || !IsTrue(data.attributes, CKA_PRIVATE);
}

CK_RV CSimModule::ResolveObject(const Session& session, CK_OBJECT_HANDLE handle, const SimToken& token, ObjectRef& ref,
                                ObjectData& data, const AttributeTypes* types)
{
    // Looked up by its reference alone: building every object of a large token for each
    // call made reading a token's objects one by one grow with the square of their number.
    const ObjectRef* found = m_handles.Find(handle);
    // The handle must be known, belong to this session's token and still be visible: a private
    // object's handle turns invalid after the user logs out.
    if (!found || found->tokenUid != session.tokenUid || !VisibleObject(session, token, *found, data, types))
        return CKR_OBJECT_HANDLE_INVALID;
    ref = *found;
    return CKR_OK;
}

CK_RV CSimModule::BindObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, Session*& session, ObjectRef& ref,
                             ObjectData& data, const AttributeTypes* types)
{
    std::shared_ptr<const SimToken> token;
    // The token is loaded only after the session is bound, so a removed token is reported first.
    CK_RV rv = BindSession(handle, session);
    if (rv == CKR_OK)
        rv = LoadSessionToken(*session, token);
    return rv == CKR_OK ? ResolveObject(*session, object, *token, ref, data, types) : rv;
}

CK_RV CSimModule::BindSearch(CK_SESSION_HANDLE handle, Session*& session)
{
    if (const CK_RV rv = BindSession(handle, session); rv != CKR_OK)
        return rv;
    return session->finding ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED;
}

CK_RV CSimModule::FindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
    return Run([&] {
        Session* session = nullptr;
        if (const CK_RV rv = BindSession(handle, session); rv != CKR_OK)
            return rv;
        // A session runs one search at a time.
        if (session->finding)
            return CKR_OPERATION_ACTIVE;
        Template search;
        std::shared_ptr<const SimToken> token;
        CK_RV rv = ReadTemplate(attributes, count, search);
        if (rv == CKR_OK)
            rv = LoadSessionToken(*session, token);
        if (rv != CKR_OK)
            return rv;
        // Clears what a previous search left.
        session->found.clear();
        session->nextFound = 0;
        session->registration.clear();
        // A registration request hands the whole certificates on; any other search needs only
        // the attributes it compares.
        const bool registration = IsRegistrationRequest(search);
        // Only the compared attributes are built for each object, which keeps a search of a large
        // token cheap.
        const AttributeTypes compared = TypesOf(search);
        for (auto& [ref, data] :
             VisibleObjects(*session, *token, registration ? nullptr : &compared, SearchedClass(search))) {
            if (!Matches(data, search))
                continue;
            // The handle table gives an object the same handle in every search.
            session->found.push_back(m_handles.HandleOf(ref));
            if (registration)
                session->registration.push_back(std::move(data));
        }
        // The results are fixed here; objects created or destroyed later do not change them.
        session->finding = true;
        return CKR_OK;
    });
}

CK_RV CSimModule::FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount,
                              CK_ULONG_PTR count)
{
    if (!objects || !count)
        return CKR_ARGUMENTS_BAD;
    return Run([&] {
        Session* session = nullptr;
        if (const CK_RV rv = BindSearch(handle, session); rv != CKR_OK)
            return rv;
        // Fetching any results drops the registration, so only a search ended at once registers
        // certificates.
        session->registration.clear();
        // Example: five found, three already taken, maxCount 10: two handles are copied and the
        // count is 2; later calls return 0.
        const size_t available = session->found.size() - session->nextFound;
        const size_t taken = std::min<size_t>(available, maxCount);
        std::copy_n(session->found.begin() + static_cast<std::ptrdiff_t>(session->nextFound), taken, objects);
        session->nextFound += taken;
        *count = taken;
        return CKR_OK;
    });
}

CK_RV CSimModule::FindObjectsFinal(CK_SESSION_HANDLE handle)
{
    return Run([&] {
        Session* session = nullptr;
        if (const CK_RV rv = BindSearch(handle, session); rv != CKR_OK)
            return rv;
        // A search on the mirror class ended at once asks the module to register the token's
        // certificates in the user's store. Any other search has nothing to register: the
        // store is not even opened (a token's PIN records are read in many searches).
        if (!session->registration.empty())
            RegisterCertificates(session->serial, session->registration);
        session->registration.clear();
        session->finding = false;
        session->found.clear();
        return CKR_OK;
    });
}

CK_RV CSimModule::GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                                    CK_ULONG count)
{
    // A null array passes only with a count of zero.
    if (!attributes && count)
        return CKR_ARGUMENTS_BAD;
    return Run([&] {
        Session* session = nullptr;
        ObjectRef ref;
        ObjectData data;
        // The view holds only the asked attributes.
        AttributeTypes asked(count);
        for (CK_ULONG i = 0; i < count; ++i)
            asked[i] = attributes[i].type;
        const CK_RV rv = BindObject(handle, object, session, ref, data, &asked);
        // CopyAttributes answers each attribute of the caller's array from the view.
        return rv == CKR_OK ? CopyAttributes(data, attributes, count) : rv;
    });
}

CK_RV CSimModule::SetPinObjectAttributes(Session& session, const ObjectRef& ref, const Template& changes)
{
    // The off-line unlock response is accepted only as the sole attribute of the call.
    if (changes.size() == 1 && changes.front().first == CKA_KV_RESPONSE)
        return AnswerOfflineChallenge(session, ref, changes.front().second);
    CK_ULONG timeout = 0;
    bool setTimeout = false;
    for (const auto& [type, value] : changes) {
        if (type == CKA_KV_PIN_SELECT) {
            // The select value must be one CK_BBOOL, since its first byte is read below.
            if (value.size() != sizeof(CK_BBOOL))
                return CKR_ATTRIBUTE_VALUE_INVALID;
        } else if (type == CKA_KV_PIN_TIMEOUT) {
            if (!ReadUlong(value, timeout))
                return CKR_ATTRIBUTE_VALUE_INVALID;
            setTimeout = true;
        } else {
            // Everything else is the card's to change; the off-line unlock response is
            // taken only on its own.
            return CKR_ATTRIBUTE_READ_ONLY;
        }
    }
    // The timeout is written to the store, so it needs a read/write session and the user's login;
    // selecting needs neither.
    if (setTimeout) {
        if (!(session.flags & CKF_RW_SESSION))
            return CKR_SESSION_READ_ONLY;
        if (!UserLoggedIn(session))
            return CKR_USER_NOT_LOGGED_IN;
        const CK_RV rv = ChangeToken(session.serial, session.tokenUid, [&](SimToken& token) {
            if (token.writeProtected)
                return CKR_TOKEN_WRITE_PROTECTED;
            SimPin* pin = token.FindPin(ref.id);
            if (!pin)
                return CKR_OBJECT_HANDLE_INVALID;
            // Stored as a long.
            pin->timeout = static_cast<long>(timeout);
            return CKR_OK;
        });
        if (rv != CKR_OK)
            return rv;
    }
    // Selecting a PIN only tells this session's next PIN call which PIN it acts on.
    for (const auto& [type, value] : changes) {
        if (type != CKA_KV_PIN_SELECT)
            continue;
        // Any value but CK_FALSE selects; CK_FALSE clears only when this PIN is the one selected,
        // so selecting kind 2 and then deselecting kind 3 keeps 2.
        if (value[0] != CK_FALSE)
            session.selectedKind = ref.id;
        else if (session.selectedKind == ref.id)
            session.selectedKind = 0;
    }
    return CKR_OK;
}

CK_RV CSimModule::SetStoredObjectAttributes(const Session& session, const ObjectRef& ref, const Template& changes)
{
    if (!(session.flags & CKF_RW_SESSION))
        return CKR_SESSION_READ_ONLY;
    // The login's token key seals sensitive values; without it they are sealed with an empty key.
    const SecretBytes& tokenKey = TokenKeyOf(session);
    return ChangeToken(session.serial, session.tokenUid, [&](SimToken& token) {
        if (token.writeProtected)
            return CKR_TOKEN_WRITE_PROTECTED;
        const SimObject* object = token.FindObject(ref.id);
        if (!object)
            return CKR_OBJECT_HANDLE_INVALID;
        for (const auto& [type, value] : changes) {
            // Every attribute is checked before any is changed.
            if (const CK_RV rv = CheckSettable(object->attributes, type); rv != CKR_OK)
                return rv;
        }
        // Changes go to a copy, so a refused seal or room check leaves the stored object
        // untouched.
        SimObject changed = *object;
        for (const auto& [type, value] : changes)
            changed.attributes[type] = value;
        if (const CK_RV sealed = SealSensitiveValues(changed, token.serial, tokenKey); sealed != CKR_OK)
            return sealed;
        // The room check sees the object as it will be stored, after sealing.
        if (const CK_RV room = CheckRoom(token, changed); room != CKR_OK)
            return room;
        // Replaces the object that has this id.
        token.objects.Put(std::move(changed));
        return CKR_OK;
    });
}

CK_RV CSimModule::SetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                                    CK_ULONG count)
{
    return Run([&] {
        Session* session = nullptr;
        ObjectRef ref;
        ObjectData data;
        Template changes;
        CK_RV rv = ReadTemplate(attributes, count, changes);
        if (rv == CKR_OK)
            rv = CheckForms(changes);
        if (rv == CKR_OK)
            rv = BindObject(handle, object, session, ref, data);
        if (rv != CKR_OK)
            return rv;
        switch (ref.kind) {
        case ObjectRef::Pin:
            return SetPinObjectAttributes(*session, ref, changes);
        case ObjectRef::Stored:
            return SetStoredObjectAttributes(*session, ref, changes);
        case ObjectRef::SessionObject: {
            // The reference was resolved just above, so the entry exists.
            SimObject& stored = m_sessionObjects[ref.id].object;
            for (const auto& [type, value] : changes) {
                if (const CK_RV settable = CheckSettable(stored.attributes, type); settable != CKR_OK)
                    return settable;
            }
            SimObject changed = stored;
            for (const auto& [type, value] : changes)
                changed.attributes[type] = value;
            // Session objects live in this process alone: no store, no read/write check and no
            // room check.
            if (const CK_RV sealed = SealSensitiveValues(changed, session->serial, TokenKeyOf(*session)); sealed != CKR_OK)
                return sealed;
            stored = std::move(changed);
            return CKR_OK;
        }
        default:
            // Mirrors and the profile cannot be changed.
            return CKR_ATTRIBUTE_READ_ONLY;
        }
    });
}

CK_RV CSimModule::CreateObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                               CK_OBJECT_HANDLE_PTR object)
{
    if (!object)
        return CKR_ARGUMENTS_BAD;
    return Run([&] {
        Session* session = nullptr;
        Template creation;
        SimObject created;
        // Key parts that are not sealed in the end (a refused creation) are wiped.
        struct WipeValues {
            AttributeMap& values;
            ~WipeValues()
            {
                for (auto& [type, value] : values)
                    OPENSSL_cleanse(value.data(), value.size());
            }
        } wipe {created.attributes};
        CK_RV rv = BindSession(handle, session);
        if (rv == CKR_OK)
            rv = ReadTemplate(attributes, count, creation);
        if (rv == CKR_OK)
            rv = BuildObject(creation, created.attributes);
        // The caller's parsed template is wiped whatever the result.
        WipeTemplate(creation);
        if (rv != CKR_OK)
            return rv;
        const bool onToken = IsTrue(created.attributes, CKA_TOKEN);
        const bool isPrivate = IsTrue(created.attributes, CKA_PRIVATE);
        // A private object needs the user's login; a token object needs a read/write session.
        if (isPrivate && !UserLoggedIn(*session))
            return CKR_USER_NOT_LOGGED_IN;
        if (onToken && !(session->flags & CKF_RW_SESSION))
            return CKR_SESSION_READ_ONLY;
        const SecretBytes& tokenKey = TokenKeyOf(*session);
        ObjectRef ref {ObjectRef::Stored, session->tokenUid, 0};
        if (onToken) {
            rv = ChangeToken(session->serial, session->tokenUid, [&](SimToken& token) {
                if (token.writeProtected)
                    return CKR_TOKEN_WRITE_PROTECTED;
                // The id is taken before the checks but consumed by NewObjectId only after they
                // pass, so a refused creation uses up no id.
                created.id = token.nextObjectId;
                if (const CK_RV sealed = SealSensitiveValues(created, token.serial, tokenKey); sealed != CKR_OK)
                    return sealed;
                if (const CK_RV room = CheckRoom(token, created); room != CKR_OK)
                    return room;
                token.NewObjectId();
                token.objects.Put(created);
                return CKR_OK;
            });
        } else {
            // Session object ids come from a module counter separate from token ids; the kind in
            // ObjectRef keeps equal ids apart.
            created.id = m_nextSessionObject;
            rv = SealSensitiveValues(created, session->serial, tokenKey);
            if (rv == CKR_OK) {
                ++m_nextSessionObject;
                ref.kind = ObjectRef::SessionObject;
                // Owned by the creating session, so closing it destroys the object.
                m_sessionObjects[created.id] = {handle, session->tokenUid, created};
            }
        }
        if (rv != CKR_OK)
            return rv;
        ref.id = created.id;
        *object = m_handles.HandleOf(ref);
        return CKR_OK;
    });
}

CK_RV CSimModule::DestroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object)
{
    return Run([&] {
        Session* session = nullptr;
        ObjectRef ref;
        ObjectData data;
        if (const CK_RV rv = BindObject(handle, object, session, ref, data); rv != CKR_OK)
            return rv;
        const auto destroyable = data.attributes.find(CKA_DESTROYABLE);
        // A missing CKA_DESTROYABLE allows destruction; only a present false value refuses it.
        if (destroyable != data.attributes.end() && !IsTrue(data.attributes, CKA_DESTROYABLE))
            return CKR_ACTION_PROHIBITED;
        // Session objects go without a read/write check.
        if (ref.kind == ObjectRef::SessionObject) {
            m_sessionObjects.erase(ref.id);
            return CKR_OK;
        }
        // PIN objects, the profile and mirrors cannot be destroyed.
        if (ref.kind != ObjectRef::Stored)
            return CKR_ACTION_PROHIBITED;
        if (!(session->flags & CKF_RW_SESSION))
            return CKR_SESSION_READ_ONLY;
        return ChangeToken(session->serial, session->tokenUid, [&](SimToken& token) {
            if (token.writeProtected)
                return CKR_TOKEN_WRITE_PROTECTED;
            // Another process may have removed the object already, which gives
            // CKR_OBJECT_HANDLE_INVALID.
            return token.objects.Remove(ref.id) ? CKR_OK : CKR_OBJECT_HANDLE_INVALID;
        });
    });
}

}  // namespace sim
