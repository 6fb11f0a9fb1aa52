/*
 * Shows the token workers' modal dialogs on the dispatcher's behalf. Each dialog is built from its
 * request struct, and the user's entries are copied out only when it ends with OK. The registry is
 * given a factory that makes a fresh instance.
 */
#include "tokenops/TokenOperationDialogs.h"

#include <wx/defs.h>

#include "shell/FeatureRegistry.h"
#include "shell/SecretText.h"
#include "tokenops/ChgPinTimeoutDlg.h"
#include "tokenops/EnrollFingerprintDialog.h"
#include "tokenops/InitTokenDialog.h"

int CTokenOperationDialogs::ShowInitToken(wxWindow* parent, const InitTokenRequest& request, InitTokenAnswer& answer)
{
    CInitTokenDialog dialog(parent, request.tokenLabel, static_cast<int32_t>(request.minPinLength),
                            static_cast<int32_t>(request.maxPinLength), request.application, request.wipe,
                            request.pukCountLow, request.pukFinalTry, request.biometricWithoutFingers,
                            request.firstAttempt, request.tokenModel, request.notInitialised);
    const int result = dialog.ShowModal();
    // On cancel or any other result the answer is left untouched, so callers must check for
    // wxID_OK before reading it.
    if (result != wxID_OK)
        return result;
    wxString pin = dialog.GetPin();
    wxString puk = dialog.GetPuk();
    answer.pin = pin;
    answer.puk = puk;
    // The local strings that held the codes are wiped once the answer has them.
    WipeText(pin);
    WipeText(puk);
    answer.label = dialog.GetLabel();
    answer.caCertificateDirectory = dialog.GetCaCertificateDirectory();
    answer.pinRequested = dialog.IsPinRequested();
    answer.biometric = dialog.IsBiometric();
    return result;
}

int CTokenOperationDialogs::ShowPinTimeout(wxWindow* parent, const PinTimeoutRequest& request, int32_t& timeout)
{
    CChgPinTimeoutDlg dialog(parent, request.tokenLabel, request.currentTimeout);
    const int result = dialog.ShowModal();
    // The timeout is written only on OK; otherwise the caller's value stays as it was.
    if (result == wxID_OK)
        timeout = dialog.GetTimeout();
    return result;
}

int CTokenOperationDialogs::ShowEnrol(wxWindow* parent, const EnrolRequest& request)
{
    // The enrolment dialog's answer is its result alone; nothing is read back from it here.
    CEnrollFingerprintDialog dialog(parent, request.application, request.tokenName, request.puk, request.slot,
                                    request.pukCountLow, request.pukFinalTry, request.userPinNotInitialised,
                                    request.startedByInitialisation, request.firstTime);
    return dialog.ShowModal();
}

void RegisterTokenOperationDialogs(CFeatureRegistry& registry)
{
    registry.SetTokenOperationDialogs([] { return std::make_unique<CTokenOperationDialogs>(); });
}
