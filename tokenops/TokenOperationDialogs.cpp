#include "tokenops/TokenOperationDialogs.h"

#include <wx/defs.h>

#include "shell/FeatureRegistry.h"
#include "tokenops/ChgPinTimeoutDlg.h"
#include "tokenops/EnrollFingerprintDialog.h"

int CTokenOperationDialogs::ShowInitToken(wxWindow*, const InitTokenRequest&, InitTokenAnswer&)
{
    return wxID_CANCEL;
}

int CTokenOperationDialogs::ShowPinTimeout(wxWindow* parent, const PinTimeoutRequest& request, int32_t& timeout)
{
    CChgPinTimeoutDlg dialog(parent, request.tokenLabel, request.currentTimeout);
    const int result = dialog.ShowModal();
    if (result == wxID_OK)
        timeout = dialog.GetTimeout();
    return result;
}

int CTokenOperationDialogs::ShowEnrol(wxWindow* parent, const EnrolRequest& request)
{
    CEnrollFingerprintDialog dialog(parent, request.application, request.tokenName, request.puk, request.slot,
                                    request.pukCountLow, request.pukFinalTry, request.userPinNotInitialised,
                                    request.startedByInitialisation, request.firstTime);
    return dialog.ShowModal();
}

void RegisterTokenOperationDialogs(CFeatureRegistry& registry)
{
    registry.SetTokenOperationDialogs([] { return std::make_unique<CTokenOperationDialogs>(); });
}
