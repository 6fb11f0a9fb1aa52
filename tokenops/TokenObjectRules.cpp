/*
 * Decides which commands a token object row enables, what its Type column says and which image it
 * shows. It also saves an object's value: the file chooser's wildcard is chosen from the bytes,
 * and the file mode follows whether the object is private.
 */
#include "tokenops/TokenObjectRules.h"

#include <algorithm>
#include <string>

#include <openssl/crypto.h>
#include <wx/intl.h>

#include "certs/PEMCert.h"
#include "platform/AtomicFile.h"
#include "shell/DialogHelpers.h"

ObjectCommandStates ObjectCommandsFor(const TokenObjectRecord& record, bool pinUsable)
{
    ObjectCommandStates states;
    // Renaming needs only a usable PIN and applies to every kind.
    states.editLabel = pinUsable;
    // Keys never get view or save; their states stay false.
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

wxString DataObjectWildcard(const CByteBuffer& value)
{
    const auto* bytes = reinterpret_cast<const char*>(value.Data());
    const wxString text = wxString::FromUTF8(bytes, value.GetSize());
    // The value counts as text when it decodes as UTF-8 and contains no control character below
    // 0x20 other than tab, newline and carriage return. An empty value also counts, although its
    // decoding is empty. For example "a\tb" is text, and a value holding a zero byte is binary.
    const bool isText = (value.GetSize() == 0 || !text.empty()) &&
                        std::none_of(text.begin(), text.end(), [](wxUniChar c) {
                            return c.GetValue() < 0x20 && c != '\t' && c != '\n' && c != '\r';
                        });
    return isText ? FileChooserWildcard({{_("Text Files"), "*.txt"}})
                  : FileChooserWildcard({{_("Binary Data Files"), "*.bin"}});
}

SaveOutcome SaveObjectValue(const wxString& path, const CByteBuffer& value, bool certificate, bool privateObject)
{
    const unsigned mode = privateObject ? platform::kPrivateFileMode : platform::kOrdinaryFileMode;
    std::string bytes = certificate ? CPEMCert(value).Text()
                                    : std::string(reinterpret_cast<const char*>(value.Data()), value.GetSize());
    // The result is kept aside so the plain bytes can be wiped before returning, whether or not
    // the write succeeded.
    SaveOutcome result = SaveWholeFile(path, bytes, mode);
    // The value may be a private object's secret.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return result;
}
