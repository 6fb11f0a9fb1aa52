#pragma once

#include <optional>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>
#include <wx/thread.h>

class CTrevalo;
class wxEvtHandler;

// The worker behind "I&mport Certificate...": asks for a certificate file, logs in to the
// token of the slot, writes the certificate as a certificate object and tells the user how
// it went. The file is read before the login, so that a file that cannot be imported costs
// no PIN entry. It deletes itself when it ends and tells its owner with ID_EVT_WORKER_DONE.
class CImportCertThread : public wxThread {
public:
    CImportCertThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot);
    ~CImportCertThread() override;

protected:
    ExitCode Entry() override;

private:
    // The outcome to report; none when the user cancelled, which ends the import quietly.
    std::optional<CK_RV> Import();
    bool AskForFile(wxString& path);
    void Report(CK_RV rv);

    wxEvtHandler* m_owner;
    CTrevalo* m_application;
    CK_SLOT_ID m_slot;
    // Why the chosen file was refused unread, when it was; reported in place of a code.
    wxString m_refusal;
};
