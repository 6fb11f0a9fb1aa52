#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "sim/token-module/ObjectViews.h"
#include "sim/token-module/SecretBytes.h"
#include "sim/token-module/SimStore.h"
#include "sim/token-module/StoreWatcher.h"
#include "sim/token-module/module/HandleTable.h"

namespace sim {

// The simulated PKCS #11 module: readers and tokens from the store, sessions, logins and
// objects of this process. Every entry point takes the module's state lock for its whole
// run, except C_WaitForSlotEvent while it sleeps, and C_Finalize, which wakes the sleepers
// first. Thread-safe throughout; several processes share the tokens through the store.
class CSimModule {
public:
    static CSimModule& Instance();

    CK_RV Initialize(CK_VOID_PTR args);
    CK_RV Finalize(CK_VOID_PTR reserved);
    CK_RV GetInfo(CK_INFO_PTR info);
    CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count);
    CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info);
    CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info);
    CK_RV GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count);
    CK_RV GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);
    CK_RV WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved);

    CK_RV InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_UTF8CHAR_PTR label);
    CK_RV InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength);
    CK_RV SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
                 CK_ULONG newLength);

    CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session);
    CK_RV CloseSession(CK_SESSION_HANDLE session);
    CK_RV CloseAllSessions(CK_SLOT_ID slot);
    CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
    CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength);
    CK_RV Logout(CK_SESSION_HANDLE session);

    CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                       CK_OBJECT_HANDLE_PTR object);
    CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
    CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                            CK_ULONG count);
    CK_RV SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                            CK_ULONG count);
    CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
    CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount,
                      CK_ULONG_PTR count);
    CK_RV FindObjectsFinal(CK_SESSION_HANDLE session);

    // The code scripted for the function on the token of the session or slot, CKR_OK when
    // the call is to run (kestrova-sim fail).
    CK_RV SessionFault(const char* function, CK_SESSION_HANDLE session);
    CK_RV SlotFault(const char* function, CK_SLOT_ID slot);

private:
    struct Session {
        CK_SLOT_ID slot = 0;
        std::string serial;
        uint64_t tokenUid = 0;
        uint64_t insertions = 0;
        CK_FLAGS flags = 0;
        CK_ULONG deviceError = 0;
        CK_ULONG selectedKind = 0;  // the PIN object marked with the select attribute
        // A right off-line unlock response allows one C_InitPIN without a login; the token
        // key it opened seals the new PIN.
        bool offlineUnlocked = false;
        SecretBytes offlineTokenKey;
        bool finding = false;
        std::vector<CK_OBJECT_HANDLE> found;
        size_t nextFound = 0;
        // The certificates a registration request names, until an object is fetched.
        std::vector<ObjectData> registration;
    };

    struct LoginState {
        CK_USER_TYPE user = CKU_USER;
        uint64_t insertions = 0;
        SecretBytes tokenKey;  // empty when the PIN used carries no seal of it
    };

    struct SessionObject {
        CK_SESSION_HANDLE owner = 0;
        uint64_t tokenUid = 0;
        SimObject object;
    };

    // What the slots looked like when this process last reported them.
    struct SlotView {
        std::string token;
        uint64_t insertions = 0;
        bool undetermined = false;
        bool operator==(const SlotView& other) const
        {
            return token == other.token && insertions == other.insertions && undetermined == other.undetermined;
        }
    };

    CSimModule() = default;

    // Runs one entry point under the life-cycle lock (shared) and the state lock.
    template <typename Call>
    CK_RV Run(Call&& call)
    {
        return RunOnStore([&] {
            std::lock_guard<std::mutex> state(m_state);
            return call();
        });
    }
    // The same for an entry point that looks at the store alone, which is safe from several
    // threads itself: a slot's or token's information never waits for another thread's call
    // (the token monitor reading a token's objects while the window asks for a reader's name).
    template <typename Call>
    CK_RV RunOnStore(Call&& call)
    {
        std::shared_lock<std::shared_mutex> lifecycle(m_lifecycle);
        if (!m_initialised)
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        return call();
    }

    // Lookups in the store, with or without the state lock.
    CK_RV FindReader(CK_SLOT_ID slot, SimReader& reader);
    // The reader and the recognised token in it.
    CK_RV FindPresentToken(CK_SLOT_ID slot, SimReader& reader, std::shared_ptr<const SimToken>& token);
    // The session, provided its token is still the one it was opened on.
    CK_RV BindSession(CK_SESSION_HANDLE handle, Session*& session, SimReader* reader = nullptr);
    // The same for a session with a search under way.
    CK_RV BindSearch(CK_SESSION_HANDLE handle, Session*& session);
    // The same for a session that is to change a PIN: it must be a read/write session.
    CK_RV BindWritingSession(CK_SESSION_HANDLE handle, Session*& session, SimReader& reader);
    LoginState* LoginOf(const Session& session);
    bool UserLoggedIn(const Session& session);
    void ForgetLogin(CK_SLOT_ID slot);
    void EraseSession(std::map<CK_SESSION_HANDLE, Session>::iterator session);
    bool HasSessions(CK_SLOT_ID slot, bool readOnlyOnly) const;
    // Counts a session opened (1) or closed (-1) on its slot.
    void CountSession(const Session& session, int change);
    // Runs a change of a token in the store; CKR_DEVICE_REMOVED when another token now has
    // that serial, CKR_DEVICE_ERROR when the store cannot be read or written.
    CK_RV ChangeToken(const std::string& serial, uint64_t uid, const std::function<CK_RV(SimToken&)>& change);
    // The PIN handed to a call, or, for a call without one, the PIN that the reader asks for.
    CK_RV PresentedPin(const SimReader& reader, CK_UTF8CHAR_PTR pin, CK_ULONG length, SecretBytes& presented);
    CK_RV TakeFault(const std::string& serial, const char* function);
    // A biometric token (one with fingerprint entries) captures fingers instead of a PIN.
    bool IsBiometric(const Session& session);
    // The user's login by a scripted finger; the enrolment of the scripted fingers.
    CK_RV VerifyFinger(const Session& session);
    CK_RV EnrolFingers(const Session& session);

    // The session's token as the store holds it now.
    CK_RV LoadSessionToken(const Session& session, std::shared_ptr<const SimToken>& token);
    // The token key the session's login opened; empty without a login, or when the PIN used
    // carries no seal of it.
    const SecretBytes& TokenKeyOf(const Session& session);
    // A stored or session object as the session sees it: the values of private data objects
    // opened for the logged-in user. With types, the view holds only those attributes (see
    // StoredObjectData); the same holds for the calls below.
    ObjectData StoredView(const Session& session, const std::string& serial, const SimObject& object,
                          const AttributeTypes* types = nullptr);
    // Every object the session may see: private ones only while the user is logged in; with
    // only, those of that class alone.
    std::vector<std::pair<ObjectRef, ObjectData>> VisibleObjects(const Session& session, const SimToken& token,
                                                                 const AttributeTypes* types,
                                                                 std::optional<CK_OBJECT_CLASS> only);
    // The one object that ref names, when the token has it and the session may see it.
    bool VisibleObject(const Session& session, const SimToken& token, const ObjectRef& ref, ObjectData& data,
                       const AttributeTypes* types);
    CK_RV ResolveObject(const Session& session, CK_OBJECT_HANDLE handle, const SimToken& token, ObjectRef& ref,
                        ObjectData& data, const AttributeTypes* types = nullptr);
    // The session, its token and one object of it that the session may see.
    CK_RV BindObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, Session*& session, ObjectRef& ref,
                     ObjectData& data, const AttributeTypes* types = nullptr);
    CK_RV SetPinObjectAttributes(Session& session, const ObjectRef& ref, const Template& changes);
    CK_RV AnswerOfflineChallenge(Session& session, const ObjectRef& ref, const std::string& response);
    CK_RV SetStoredObjectAttributes(const Session& session, const ObjectRef& ref, const Template& changes);

    std::map<CK_SLOT_ID, SlotView> ReadSlotViews();
    bool TakeSlotEvent(CK_SLOT_ID& slot);

    std::shared_mutex m_lifecycle;  // shared by every call, exclusive in C_Initialize and C_Finalize
    std::atomic<bool> m_initialised {false};
    std::mutex m_state;
    std::unique_ptr<CSimStore> m_store;
    std::shared_ptr<CStoreWatcher> m_watcher;
    std::map<CK_SESSION_HANDLE, Session> m_sessions;
    CK_SESSION_HANDLE m_nextSession = 1;
    // How many sessions, and read/write ones, each slot has: what a token's information tells
    // without the state lock. Changed under both locks.
    struct SessionCount {
        CK_ULONG all = 0;
        CK_ULONG readWrite = 0;
    };
    std::mutex m_countMutex;
    std::map<CK_SLOT_ID, SessionCount> m_sessionCounts;
    std::map<CK_SLOT_ID, LoginState> m_logins;
    std::map<uint64_t, SessionObject> m_sessionObjects;
    uint64_t m_nextSessionObject = 1;
    CHandleTable m_handles;
    std::map<CK_SLOT_ID, SlotView> m_reported;

    std::mutex m_waitersMutex;
    std::condition_variable m_waitersGone;
    int m_waiters = 0;
};

}  // namespace sim
