/*
 * Carries blocking dialog requests from a worker thread to the dialog dispatcher, and shows the
 * PIN entry dialog directly. Each request packs its input into a DialogRequest that points at a
 * local on the caller's stack and sends it under its id through CThreadEvent::SendRequest, whose
 * result is returned.
 */
#include "shell/DialogRequests.h"

#include <memory>

#include "core/ThreadEvent.h"
#include "shell/PinEntryDialog.h"
#include "shell/SecretText.h"

int RequestBusyShow(wxEvtHandler* dispatcher, const wxString& text)
{
    // The local outlives the SendRequest call, so the pointer stays valid while the GUI thread
    // answers.
    wxString input = text;
    DialogRequest request;
    request.input = &input;
    return CThreadEvent::SendRequest(dispatcher, ID_DLG_BUSY_SHOW, request);
}

int RequestBusyHide(wxEvtHandler* dispatcher)
{
    DialogRequest request;
    return CThreadEvent::SendRequest(dispatcher, ID_DLG_BUSY_HIDE, request);
}

int RequestMessage(wxEvtHandler* dispatcher, long style, const wxString& caption, const wxString& text)
{
    MessageDialogRequest input{style, caption, text};
    DialogRequest request;
    request.input = &input;
    return CThreadEvent::SendRequest(dispatcher, ID_DLG_MESSAGE, request);
}

int AskPinInDialog(wxWindow* parent, const PinEntryRequest& request, wxString& pin)
{
    std::unique_ptr<CPinEntryDialog> dialog;
    // A nonzero maxTries picks the counted form, showing tries left out of the maximum; zero picks
    // the form that only flags a low count or a final try.
    if (request.maxTries != 0)
        dialog = std::make_unique<CPinEntryDialog>(parent, request.tokenName, request.minLength, request.maxLength,
                                                   request.maxTries, request.triesLeft, request.firstAttempt);
    else
        dialog = std::make_unique<CPinEntryDialog>(parent, request.tokenName, request.minLength, request.maxLength,
                                                   request.notCountLow, request.finalTry, request.firstAttempt);
    const int result = dialog->ShowModal();
    // On any other end code, pin is left untouched.
    if (result == wxID_OK) {
        wxString typed = dialog->GetPin();
        HandOverSecret(typed, pin);
    }
    return result;
}
