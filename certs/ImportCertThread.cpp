/*
 * Runs the certificate import on a detached worker thread: Entry calls Import, which asks the GUI
 * thread for a file through the dialog dispatcher, reads it and hands its bytes to
 * WriteInLoggedInSession, and Report then ends the busy state and shows the outcome. A cancel at
 * the chooser or the PIN prompt gives no outcome, so Report is skipped, but the owner hears
 * ID_EVT_WORKER_DONE either way. m_refusal is set only when the file read fails.
 */
#include "certs/ImportCertThread.h"

#include <wx/filedlg.h>
#include <wx/intl.h>

#include "certs/CertificateWriter.h"
#include "certs/ImportFile.h"
#include "certs/ImportWorkerSteps.h"
#include "core/ThreadEvent.h"
#include "shell/DialogDispatcher.h"
#include "shell/DialogHelpers.h"
#include "shell/DialogRequests.h"
#include "shell/MessageHelpers.h"
#include "shell/Trevalo.h"

namespace {

// Codes not listed here fall back to the "Device error" text that Report passes in.
const ErrorTextRow kImportTexts[] = {
    {CKR_FUNCTION_FAILED, wxTRANSLATE("Failed to import the certificate")},
    {CKR_DEVICE_MEMORY, wxTRANSLATE("Token out of memory")},
    {CKR_DEVICE_REMOVED, wxTRANSLATE("Token removed before the operation could complete")},
    {CKR_PIN_LOCKED, kPinLockedText},
    {CKR_TOKEN_NOT_PRESENT, wxTRANSLATE("Token not present")},
};

}  // namespace

CImportCertThread::CImportCertThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot)
    : wxThread(wxTHREAD_DETACHED), m_owner(owner), m_application(application), m_slot(slot)
{
}

CImportCertThread::~CImportCertThread() = default;

wxThread::ExitCode CImportCertThread::Entry()
{
    // Report runs only when Import has an outcome; the done event is posted after it, on both
    // paths.
    if (const std::optional<CK_RV> rv = Import())
        Report(*rv);
    CThreadEvent::Post(m_owner, ID_EVT_WORKER_DONE);
    return nullptr;
}

std::optional<CK_RV> CImportCertThread::Import()
{
    wxString path;
    if (!AskForFile(path))
        return std::nullopt;
    std::string content;
    // A file that cannot be read ends the import here, before any session or PIN prompt. A Missing
    // result, for example, leaves m_refusal empty, so Report shows the CKR_FUNCTION_FAILED text
    // from the table.
    const platform::WholeFileResult read = ReadImportFile(path, content);
    if (read != platform::WholeFileResult::Read) {
        m_refusal = RefusedImportFileText(read);
        return CKR_FUNCTION_FAILED;
    }
    // content is captured by reference; it outlives the call, which returns before Import does.
    return WriteInLoggedInSession(
        *m_application, m_slot,
        wxString(_("Your certificate is being imported!\n")) + _("This operation may take up to 25 seconds to complete."),
        [&content](CK_SESSION_HANDLE session) { return ImportCertificateContent(session, content); });
}

bool CImportCertThread::AskForFile(wxString& path)
{
    FileDialogRequest input;
    input.message = _("Import Certificate");
    input.defaultDirectory = ChooserFolder(wxString());
    input.wildcard = FileChooserWildcard({{_("Certificate Files"), kCertificateFilePatterns}});
    input.style = wxFD_OPEN;
    DialogRequest request;
    request.input = &input;
    request.output = &path;
    // Only DIALOG_RESULT_OK counts as a choice; any other answer ends the import as a cancel.
    return CThreadEvent::SendRequest(m_application->GetDialogDispatcher(), ID_DLG_FILE, request) == DIALOG_RESULT_OK;
}

void CImportCertThread::Report(CK_RV rv)
{
    // The busy box goes and the slot is re-read before any message is requested.
    EndImportWork(*m_application, m_slot);
    wxEvtHandler* dispatcher = m_application->GetDialogDispatcher();
    // m_refusal is consulted only for a failure, ahead of the code's table text.
    if (rv == CKR_OK)
        RequestMessage(dispatcher, wxICON_INFORMATION, _("Information"),
                       _("The certificate has been imported successfully!"));
    else if (!m_refusal.empty())
        RequestMessage(dispatcher, wxICON_ERROR, _("Error"), m_refusal);
    else
        RequestMessage(dispatcher, wxICON_ERROR, _("Error"), LookupErrorText(kImportTexts, rv, wxTRANSLATE("Device error")));
}
