/*
 * Gives the token workers their shared helpers: the function list of the global Cryptoki library,
 * a fresh read of the slot through the token monitor, and busy-box and message requests sent to
 * the application's dialog dispatcher. The end of a worker is signalled by posting
 * ID_EVT_WORKER_DONE to the owner it was given.
 */
#include "tokenops/TokenOperationThread.h"

#include <wx/intl.h>

#include "core/CryptokiLibrary.h"
#include "core/ThreadEvent.h"
#include "core/TokenMonitor.h"
#include "shell/DialogDispatcher.h"
#include "shell/DialogRequests.h"
#include "shell/Trevalo.h"

CTokenOperationThread::CTokenOperationThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot)
    : wxThread(wxTHREAD_DETACHED), m_owner(owner), m_application(application), m_slot(slot)
{
}

wxEvtHandler* CTokenOperationThread::Dispatcher() const
{
    return m_application->GetDialogDispatcher();
}

CK_FUNCTION_LIST_PTR CTokenOperationThread::Functions() const
{
    return GetCryptokiLibrary()->GetFunctionList();
}

std::optional<CTokenState> CTokenOperationThread::Refresh() const
{
    return m_application->GetTokenMonitor()->RefreshSlot(m_slot);
}

void CTokenOperationThread::ShowBusy(const wxString& text) const
{
    RequestBusyShow(Dispatcher(), text);
}

void CTokenOperationThread::HideBusy() const
{
    RequestBusyHide(Dispatcher());
}

void CTokenOperationThread::ShowError(const wxString& text) const
{
    RequestMessage(Dispatcher(), wxICON_ERROR, _("Error"), text);
}

void CTokenOperationThread::ShowInformation(const wxString& text) const
{
    RequestMessage(Dispatcher(), wxICON_INFORMATION, _("Information"), text);
}

void CTokenOperationThread::Done() const
{
    CThreadEvent::Post(m_owner, ID_EVT_WORKER_DONE);
}
