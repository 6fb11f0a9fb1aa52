/*
 * Maps PIN kinds and module return codes to translated messages. The error table holds strings
 * only marked with wxTRANSLATE, which are translated when looked up. The two PIN-pad codes are
 * checked before the table and each gives a two-line message.
 */
#include "tokenops/PinOperationTexts.h"

#include <wx/intl.h>

#include "core/VendorDefs.h"
#include "shell/MessageHelpers.h"
#include "tokenops/ChangePINPUKThread.h"

namespace {

const ErrorTextRow kPinOperationErrors[] = {
    {CKR_DEVICE_MEMORY, wxTRANSLATE("Token out of memory")},
    {CKR_DEVICE_REMOVED, wxTRANSLATE("Token removed before the operation could complete")},
    {CKR_PIN_LOCKED, kPinLockedText},
    {CKR_TOKEN_NOT_PRESENT, wxTRANSLATE("Token not present")},
};

}  // namespace

wxString ChangingText(int32_t kind)
{
    switch (kind) {
    case KV_PIN_KIND_PUK:
        return _("Changing the PUK...");
    case KV_PIN_KIND_USER:
        return _("Changing the PIN...");
    case KV_PIN_KIND_SIGNATURE:
        return _("Changing the Signature PIN...");
    default:
        return wxString();
    }
}

wxString LockedText(int32_t kind)
{
    switch (kind) {
    case KV_PIN_KIND_PUK:
        return _("PUK locked");
    case KV_PIN_KIND_USER:
        // kPinLockedText is a marked but untranslated string shared with the error table, so it is
        // translated here.
        return wxGetTranslation(kPinLockedText);
    case KV_PIN_KIND_SIGNATURE:
        return _("Signature PIN locked");
    default:
        // An unknown kind shows its value in hex; for example, kind 7 gives "Unknown PIN locked
        // (0x7)", and -1 gives 0xFFFFFFFF.
        return wxString::Format(_("Unknown PIN locked (0x%X)"), static_cast<unsigned>(kind));
    }
}

wxString PinOperationErrorText(CK_RV code)
{
    // The two halves are translated separately and joined, and the first ends in a newline.
    if (code == PINPAD_WRONG_PIN)
        return _("The wrong PIN was entered on the secure PIN pad\n") + _("Please try again");
    if (code == PINPAD_WRONG_PUK)
        return _("The wrong PUK was entered on the secure PIN pad\n") + _("Please try again");
    return LookupErrorText(kPinOperationErrors, code, wxTRANSLATE("Device error"));
}
