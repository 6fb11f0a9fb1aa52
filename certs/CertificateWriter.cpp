/*
 * Turns certificate bytes from a caller, a file or a folder into CCertificate objects and writes
 * each to the token as an X.509 certificate object. Every import path ends in
 * WriteCertificateObject, which refuses undecodable certificates and calls FindOrCreateObject with
 * a search template of class, token flag, type, issuer and serial number. Folder import walks
 * kCertificateFilePatterns in order and, within each pattern, the matching files sorted by name.
 * File content is read as PEM first and otherwise taken as raw DER.
 */
#include "certs/CertificateWriter.h"

#include <algorithm>
#include <vector>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include "certs/Certificate.h"
#include "certs/ImportFile.h"
#include "certs/PEMCert.h"
#include "core/CryptokiLibrary.h"
#include "core/TokenAttribute.h"
#include "core/TokenObjectWriting.h"

namespace {

// The certificate bytes of a file's content: the body of a PEM file, or the whole of a DER one.
CByteBuffer CertificateBytes(const std::string& content)
{
    // When ReadText does not accept the text, the bytes pass on unchanged as DER; whether they
    // hold a certificate is left to CCertificate.
    CPEMCert pem;
    return pem.ReadText(content) ? pem.GetData() : CByteBuffer(content.data(), content.size());
}

// The names of the folder's files with this extension, sorted. Extensions match whatever
// their case, as they do on the systems these folders are filled on.
std::vector<wxString> FilesWithExtension(wxDir& folder, const wxString& extension)
{
    std::vector<wxString> names;
    wxString name;
    for (bool more = folder.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
         more = folder.GetNext(&name)) {
        // GetExt takes the text after the last dot, so "root.ca.CER" gives "CER", which matches
        // "cer"; a name without a dot gives an empty extension.
        if (wxFileName(name).GetExt().IsSameAs(extension, false))
            names.push_back(name);
    }
    // Sorting gives an import order that does not depend on the order the directory listing
    // returns.
    std::sort(names.begin(), names.end());
    return names;
}

CK_RV ImportDecoded(CK_SESSION_HANDLE session, const CCertificate& certificate, const CByteBuffer& id)
{
    // The identifier comes from the caller, while the label is always the default one from
    // CertificateLabel.
    return WriteCertificateObject(GetCryptokiLibrary()->GetFunctionList(), session, certificate,
                                  CertificateLabelBytes(certificate), id);
}

}  // namespace

wxString CertificateLabel(const CCertificate& certificate)
{
    // Example: subject CN "Alice", issuer CN "Root CA" gives "Alice's Root CA ID", or "Alice
    // issued by Root CA" when the keyCertSign bit is set. A missing CN is formatted as empty text.
    const bool signsCertificates = (certificate.GetKeyUsageFlags() & CCertificate::kKeyUsageKeyCertSign) != 0;
    const wxString format = signsCertificates ? _("%s issued by %s") : _("%s's %s ID");
    return wxString::Format(format, certificate.GetSubjectCommonName(), certificate.GetIssuerCommonName());
}

CByteBuffer CertificateLabelBytes(const CCertificate& certificate)
{
    // The converted bytes live in the text object, which must outlive them.
    const wxString label = CertificateLabel(certificate);
    // The length excludes the terminator, so the label bytes carry no trailing zero.
    const wxScopedCharBuffer utf8 = label.utf8_str();
    return CByteBuffer(utf8.data(), utf8.length());
}

CK_RV WriteCertificateObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                             const CCertificate& certificate, const CByteBuffer& label, const CByteBuffer& id)
{
    // A certificate that failed to decode has empty issuer, serial and value bytes, so it is
    // refused before any template is built.
    if (certificate.HasDecodeError())
        return CKR_FUNCTION_FAILED;
    const CTokenAttribute objectClass(CKA_CLASS, CK_ULONG{CKO_CERTIFICATE});
    const CTokenAttribute onToken(CKA_TOKEN, true);
    const CTokenAttribute certificateType(CKA_CERTIFICATE_TYPE, CK_ULONG{CKC_X_509});
    const CTokenAttribute issuer(CKA_ISSUER, certificate.GetIssuerDer());
    const CTokenAttribute serialNumber(CKA_SERIAL_NUMBER, certificate.GetSerialNumber());
    // Label, identifier, subject and value are left out of the search, so an existing object with
    // the same issuer and serial is found whatever else differs and nothing new is created.
    const std::vector<CTokenAttribute> search = {objectClass, onToken, certificateType, issuer, serialNumber};
    const std::vector<CTokenAttribute> create = {
        objectClass,
        onToken,
        {CKA_LABEL, label},
        certificateType,
        {CKA_ID, id},
        {CKA_SUBJECT, certificate.GetSubjectDer()},
        issuer,
        serialNumber,
        {CKA_VALUE, certificate.GetDer()},
    };
    // The handle and the created flag are not passed on; callers only get the CK_RV.
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    bool created = false;
    return FindOrCreateObject(functions, session, search, create, object, created);
}

CK_RV ImportCertificateObject(CK_SESSION_HANDLE session, const CByteBuffer& der, const CByteBuffer& id)
{
    // An undecodable certificate is not checked here; WriteCertificateObject refuses it.
    return ImportDecoded(session, CCertificate(der), id);
}

CK_RV ImportCertificateFromDer(CK_SESSION_HANDLE session, const CByteBuffer& der)
{
    const CCertificate certificate(der);
    return ImportDecoded(session, certificate, certificate.GetSha1());
}

CK_RV ImportCertificateContent(CK_SESSION_HANDLE session, const std::string& content)
{
    const CCertificate certificate(CertificateBytes(content));
    if (certificate.HasDecodeError())
        return CKR_FUNCTION_FAILED;
    return ImportDecoded(session, certificate, certificate.GetSha1());
}

CK_RV ImportCertificateFile(CK_SESSION_HANDLE session, const wxString& path)
{
    std::string content;
    // Any result other than Read, such as a file that cannot be opened, becomes
    // CKR_FUNCTION_FAILED.
    if (ReadImportFile(path, content) != platform::WholeFileResult::Read)
        return CKR_FUNCTION_FAILED;
    return ImportCertificateContent(session, content);
}

CK_RV ImportCertificateDirectory(CK_SESSION_HANDLE session, const wxString& directory)
{
    wxDir folder;
    {
        // A folder that cannot be opened is the caller's error to report, not the toolkit's.
        const wxLogNull quiet;
        // The braces limit wxLogNull to the existence check and the open, so failures that happen
        // later are still logged.
        if (!wxDir::Exists(directory) || !folder.Open(directory))
            return CKR_FUNCTION_FAILED;
    }
    wxStringTokenizer patterns(kCertificateFilePatterns, ";");
    while (patterns.HasMoreTokens()) {
        // "*.cer" gives "cer". A pattern without a dot gives empty text, which matches files that
        // have no extension.
        const wxString extension = patterns.GetNextToken().AfterFirst('.');
        for (const wxString& name : FilesWithExtension(folder, extension)) {
            // The first failure ends the whole import. Certificates already written stay on the
            // token.
            const CK_RV rv = ImportCertificateFile(session, directory + wxFileName::GetPathSeparator() + name);
            if (rv != CKR_OK)
                return rv;
        }
    }
    return CKR_OK;
}
