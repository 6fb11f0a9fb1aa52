/*
 * Records where each certificate of a digital ID's chain lives and, when the chain stops short,
 * appends issuers read from the token. Entry marks every chain link as on the token or only in the
 * system store, using the monitor's hash lookup. It then either settles ChainOnToken or calls
 * ExtendFromToken. ExtendFromToken opens its own session and walks issuer by issuer until nothing
 * more is found.
 */
#include "certs/TrustChainStatusThread.h"

#include <vector>

#include "certs/Certificate.h"
#include "certs/DigitalID.h"
#include "core/CryptokiLibrary.h"
#include "core/TokenAttribute.h"
#include "core/TokenMonitor.h"
#include "core/TokenObjectReading.h"

namespace {

// Room for each attribute value; a certificate or id longer than this makes C_GetAttributeValue
// fail, and the issuer is then treated as missing.
constexpr CK_ULONG kValueBufferSize = 40960;

// Closes the session the thread opened, on every path.
struct SessionCloser {
    CK_FUNCTION_LIST_PTR functions;
    CK_SESSION_HANDLE session;
    ~SessionCloser() { functions->C_CloseSession(session); }
};

// The issuer of that certificate among the token's public X.509 certificates: false when the
// search fails or finds none, or the value cannot be read or decoded.
bool ReadIssuerFromToken(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, const CCertificate& subject,
                         CByteBuffer& value, CByteBuffer& id)
{
    const std::vector<CTokenAttribute> search = {{CKA_CLASS, CK_ULONG(CKO_CERTIFICATE)},
                                                 {CKA_CERTIFICATE_TYPE, CK_ULONG(CKC_X_509)},
                                                 {CKA_PRIVATE, CK_BBOOL(CK_FALSE)},
                                                 {CKA_SUBJECT, subject.GetIssuerDer()}};
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    bool found = false;
    if (SearchFirstObject(functions, session, search, object, found) != CKR_OK || !found)
        return false;
    CK_ATTRIBUTE read[] = {{CKA_VALUE, value.Resize(kValueBufferSize), kValueBufferSize},
                           {CKA_ID, id.Resize(kValueBufferSize), kValueBufferSize}};
    if (functions->C_GetAttributeValue(session, object, read, 2) != CKR_OK)
        return false;
    if (read[0].ulValueLen == CK_UNAVAILABLE_INFORMATION || read[1].ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return false;
    // Shrinks each buffer from the full allowance to the length the token reported.
    value.Resize(read[0].ulValueLen);
    id.Resize(read[1].ulValueLen);
    return true;
}

}  // namespace

CTrustChainStatusThread::CTrustChainStatusThread(CTokenMonitor* monitor, CDigitalID* record)
    : m_monitor(monitor), m_record(record)
{
}

void CTrustChainStatusThread::Entry()
{
    bool someOnToken = false;
    // An empty chain leaves someOnToken false, so ChainOnToken ends false even though allOnToken
    // stays true.
    bool allOnToken = true;
    for (const auto& link : m_record->Chain) {
        const bool onToken = m_monitor->HasCertificateWithHash(m_record->TokenSerial, link->Thumbprint);
        link->Location = onToken ? OnToken : SystemStoreOnly;
        link->ChainChecked = true;
        someOnToken = someOnToken || onToken;
        allOnToken = allOnToken && onToken;
    }
    m_record->ChainChecked = true;
    if (m_record->ChainComplete)
        m_record->ChainOnToken = someOnToken && allOnToken;
    else
        ExtendFromToken();
}

void CTrustChainStatusThread::ExtendFromToken()
{
    // Cleared first so that every early return leaves the record saying the chain is not on the
    // token.
    m_record->ChainOnToken = false;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (m_monitor->OpenSessionBySerial(m_record->TokenSerial, session) != CKR_OK)
        return;
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    // Declared only after the session opened, so a failed open closes nothing.
    const SessionCloser closer{functions, session};
    // The walk starts from the issuer of the chain's last link, or of the record itself when the
    // chain is empty.
    const CDigitalID* last = m_record->Chain.empty() ? m_record : m_record->Chain.back().get();
    CCertificate subject(last->Encoded);
    for (;;) {
        CByteBuffer value;
        CByteBuffer id;
        if (!ReadIssuerFromToken(functions, session, subject, value, id))
            return;
        const CCertificate issuer(value);
        // The start certificate, or one the chain holds already, would make the walk endless;
        // a self-signed certificate finds itself as its own issuer this way.
        if (issuer.HasDecodeError() || m_record->ChainHolds(issuer.GetDer()))
            return;
        m_record->Chain.push_back(
            CDigitalID::FromTokenCertificate(issuer, id, m_record->TokenSerial, m_record->TokenLabel));
        // A self-signed issuer is appended as the root and ends the walk.
        if (issuer.GetIssuerDer() == issuer.GetSubjectDer())
            return;
        subject = issuer;
    }
}
