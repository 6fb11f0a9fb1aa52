#include "tokenops/EnumTokenObjectsThread.h"

#include <memory>
#include <mutex>

#include "core/CryptokiLibrary.h"
#include "core/VendorDefs.h"
#include "shell/EventLoopWait.h"

namespace {

// Labels longer than this end the listing with CKR_BUFFER_TOO_SMALL.
constexpr CK_ULONG kLabelBufferSize = 40960;

// Reads the object's label and class. A module that has no label for the object (or will
// not show it) still gives its class: the object is then listed without a label.
CK_RV ReadLabelAndClass(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        std::vector<unsigned char>& label, CK_ULONG& labelLength, CK_OBJECT_CLASS& objectClass)
{
    CK_ATTRIBUTE attributes[] = {
        {CKA_LABEL, label.data(), kLabelBufferSize},
        {CKA_CLASS, &objectClass, sizeof(objectClass)},
    };
    CK_RV rv = functions->C_GetAttributeValue(session, object, attributes, 2);
    const bool classRead = attributes[1].ulValueLen == sizeof(objectClass);
    if ((rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE) && classRead &&
        attributes[0].ulValueLen == CK_UNAVAILABLE_INFORMATION) {
        attributes[0].ulValueLen = 0;
        rv = CKR_OK;
    }
    if (rv == CKR_OK && !classRead)
        rv = CKR_ATTRIBUTE_VALUE_INVALID;
    labelLength = attributes[0].ulValueLen;
    return rv;
}

}  // namespace

CK_RV CEnumTokenObjectsThread::ListObjects(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                           bool privateObjects, std::vector<TokenObjectRecord>& records,
                                           const std::atomic<bool>* stop)
{
    CK_BBOOL isPrivate = privateObjects ? CK_TRUE : CK_FALSE;
    CK_BBOOL onToken = CK_TRUE;
    CK_ATTRIBUTE search[] = {
        {CKA_PRIVATE, &isPrivate, sizeof(isPrivate)},
        {CKA_TOKEN, &onToken, sizeof(onToken)},
    };
    CK_RV rv = functions->C_FindObjectsInit(session, search, 2);
    if (rv != CKR_OK)
        return rv;
    std::vector<unsigned char> label(kLabelBufferSize);
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    while ((rv = functions->C_FindObjects(session, &object, 1, &count)) == CKR_OK && count == 1) {
        if (stop && stop->load()) {
            rv = CKR_FUNCTION_CANCELED;
            break;
        }
        CK_ULONG labelLength = 0;
        CK_OBJECT_CLASS objectClass = 0;
        rv = ReadLabelAndClass(functions, session, object, label, labelLength, objectClass);
        if (rv != CKR_OK)
            break;
        // The certificate mirrors are the card's own bookkeeping, not objects of the user's.
        if (objectClass == CKO_KV_CERTIFICATE_MIRROR)
            continue;
        records.push_back({KindOfClass(objectClass), LabelText(label.data(), labelLength), privateObjects, object});
    }
    // Always ended: an open search would make the session's next search fail.
    const CK_RV ended = functions->C_FindObjectsFinal(session);
    return rv != CKR_OK ? rv : ended;
}

CK_RV SearchTokenObjects(CK_SESSION_HANDLE session, bool privateObjects, std::vector<TokenObjectRecord>& records)
{
    return CEnumTokenObjectsThread::ListObjects(GetCryptokiLibrary()->GetFunctionList(), session, privateObjects,
                                                records);
}

std::optional<CK_RV> SearchTokenObjectsInEventLoop(CK_SESSION_HANDLE session, bool privateObjects,
                                                   std::vector<TokenObjectRecord>& records)
{
    struct Search {
        std::vector<TokenObjectRecord> records;
        std::atomic<bool> stop {false};
    };
    // Shared with the thread, which a cut-short wait leaves to end on its own.
    auto search = std::make_shared<Search>();
    const std::optional<CK_RV> rv = CallModuleOffGuiThread(
        [search, session, privateObjects] {
            // A search given up goes on until its next call into the module, and one started on its
            // session meanwhile would find that session's search still under way: one at a time.
            static std::mutex searching;
            const std::lock_guard<std::mutex> alone(searching);
            return CEnumTokenObjectsThread::ListObjects(GetCryptokiLibrary()->GetFunctionList(), session,
                                                        privateObjects, search->records, &search->stop);
        },
        ModuleCallKind::MayBeGivenUp);
    if (!rv) {
        search->stop = true;
        return std::nullopt;
    }
    // The thread has ended. Handed over, not copied: wxString has no move, and a copy of every
    // record would only add time.
    records.swap(search->records);
    return rv;
}
