#include "tokenops/TokenOperationDialogs.h"

#include <wx/defs.h>

#include "shell/FeatureRegistry.h"

int CTokenOperationDialogs::ShowInitToken(wxWindow*, const InitTokenRequest&, InitTokenAnswer&)
{
    return wxID_CANCEL;
}

int CTokenOperationDialogs::ShowPinTimeout(wxWindow*, const PinTimeoutRequest&, int32_t&)
{
    return wxID_CANCEL;
}

int CTokenOperationDialogs::ShowEnrol(wxWindow*, const EnrolRequest&)
{
    return wxID_CANCEL;
}

void RegisterTokenOperationDialogs(CFeatureRegistry& registry)
{
    registry.SetTokenOperationDialogs([] { return std::make_unique<CTokenOperationDialogs>(); });
}
