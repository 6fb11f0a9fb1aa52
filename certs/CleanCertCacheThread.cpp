/*
 * A detached worker thread that asks the user to confirm, runs CleanCertificateCache between
 * busy-show and busy-hide requests, and reports the outcome in a message. Every dialog is
 * requested through the application's dialog dispatcher rather than shown from this thread.
 * ID_EVT_WORKER_DONE reaches the owner whether the user agreed or declined.
 */
#include "certs/CleanCertCacheThread.h"

#include <wx/intl.h>

#include "certs/CertificateCache.h"
#include "core/ThreadEvent.h"
#include "shell/DialogDispatcher.h"
#include "shell/DialogRequests.h"
#include "shell/MessageHelpers.h"
#include "shell/Trevalo.h"

namespace {

// Only the two library failures add a code suffix, since the other outcomes carry code 0. CLEANED
// gives empty text, but Clean never asks for it.
wxString FailureText(const CacheCleaning& result)
{
    switch (result.outcome) {
    case CacheCleaning::LIBRARY_INCOMPLETE:
        return _("The cache could not be cleaned: the client library lacks a function it needs.");
    case CacheCleaning::INITIALISE_FAILED:
        return _("The cache could not be cleaned: the client library could not be initialised.") +
               ErrorCodeSuffix(result.code);
    case CacheCleaning::CLEAN_FAILED:
        return _("The cache could not be cleaned: the client library reported a failure.") +
               ErrorCodeSuffix(result.code);
    case CacheCleaning::KEYS_LEFT:
        return _("The cache could not be cleaned: some of its registry keys could not be removed.");
    case CacheCleaning::CLEANED:
        break;
    }
    return wxString();
}

}  // namespace

// wxWidgets deletes a detached thread object itself once Entry returns, so the owner must not
// delete or wait on it.
CCleanCertCacheThread::CCleanCertCacheThread(wxEvtHandler* owner, CTrevalo* application)
    : wxThread(wxTHREAD_DETACHED), m_owner(owner), m_application(application)
{
}

CCleanCertCacheThread::~CCleanCertCacheThread() = default;

wxThread::ExitCode CCleanCertCacheThread::Entry()
{
    if (Confirmed())
        Clean();
    // This is posted on the decline path too, so the owner always learns that the worker ended.
    CThreadEvent::Post(m_owner, ID_EVT_WORKER_DONE);
    return nullptr;
}

bool CCleanCertCacheThread::Confirmed()
{
    const wxString question =
        wxString(_("Cleaning the certificate cache is an operation that should only be\ninitiated upon request "
                   "from your helpdesk.\n")) +
        _("The consequences may be a relative slowdown in usual operations.\n\n") +
        _("Are you sure you want to continue with the cleaning of the cache?");
    // wxNO_DEFAULT makes No the default button, and any answer other than DIALOG_RESULT_OK counts
    // as a refusal.
    return RequestMessage(m_application->GetDialogDispatcher(), wxICON_QUESTION | wxNO_DEFAULT, _("Question"),
                          question) ==
           DIALOG_RESULT_OK;
}

void CCleanCertCacheThread::Clean()
{
    wxEvtHandler* dispatcher = m_application->GetDialogDispatcher();
    RequestBusyShow(dispatcher, _("Cleaning the certificate cache...\n"));
    const CacheCleaning result = CleanCertificateCache();
    // The busy indicator is hidden before the result message is shown, so it does not stay on
    // screen behind that message.
    RequestBusyHide(dispatcher);
    if (result.outcome == CacheCleaning::CLEANED)
        RequestMessage(dispatcher, wxICON_INFORMATION, _("Information"), _("The cache has been successfully cleaned!"));
    else
        RequestMessage(dispatcher, wxICON_ERROR, _("Error"), FailureText(result));
}
