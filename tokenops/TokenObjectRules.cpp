#include "tokenops/TokenObjectRules.h"

#include <wx/intl.h>

#include "certs/PEMCert.h"
#include "core/FileWrapper.h"
#include "platform/FileDescriptor.h"

ObjectCommandStates ObjectCommandsFor(const TokenObjectRecord& record, bool pinUsable)
{
    ObjectCommandStates states;
    states.editLabel = pinUsable;
    if (record.kind == KIND_CERTIFICATE || record.kind == KIND_DATA) {
        // A private object's value is read through the session's login.
        states.save = !record.isPrivate || pinUsable;
        states.view = record.kind == KIND_CERTIFICATE;
    }
    return states;
}

wxString KindText(TokenObjectKind kind)
{
    switch (kind) {
    case KIND_PUBLIC_KEY:
        return _("Public Key");
    case KIND_PRIVATE_KEY:
        return _("Private Key");
    case KIND_SECRET_KEY:
        return _("Secret Key");
    case KIND_CERTIFICATE:
        return _("Certificate");
    case KIND_DATA:
        return _("Data Object");
    default:
        return _("Other");
    }
}

int KindImage(TokenObjectKind kind)
{
    // Other objects share the data object's image.
    return kind == KIND_OTHER ? static_cast<int>(KIND_DATA) : static_cast<int>(kind);
}

SaveResult SaveObjectValue(const wxString& path, const CByteBuffer& value, bool certificate, bool privateObject)
{
    // Made private before anything is written; the writes below keep the file's mode.
    const wxCharBuffer narrow = path.fn_str();
    if (privateObject && (!narrow.data() || !platform::CreatePrivateFile(narrow.data())))
        return SaveResult::OpenFailed;
    CFileWrapper file(path, CFileWrapper::MODE_WRITE);
    if (!file.IsOpen())
        return SaveResult::OpenFailed;
    if (certificate) {
        file.Close();
        return CPEMCert(value).WriteFile(path) ? SaveResult::Saved : SaveResult::WriteFailed;
    }
    const bool written = file.Write(value.Data(), value.GetSize()) == value.GetSize();
    return file.Close() == 0 && written ? SaveResult::Saved : SaveResult::WriteFailed;
}
